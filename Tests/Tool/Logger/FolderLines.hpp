#pragma once
// The lines of the writer programs in a whole log folder, and the gaps in each program's run of line numbers.
#include "ChildLine.hpp"
#include "Logger/FileLoggerImplementation.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace logger {

// A program's line as found: in which file (by position in FolderLines::files) and its number.
struct PlacedLine {
    std::size_t file = 0;
    int index = 0;
};

// What a log folder holds once its writers are done: the files oldest first (rotated names sort by their time
// stamps, the live file is the newest), which of them went over the overflow limit, each program's lines in file
// order, and the lines that do not parse (torn).
struct FolderLines {
    std::vector<std::string> files;
    std::vector<bool> overflowed;
    std::map<std::string, std::vector<PlacedLine>> linesOfTag;
    std::set<std::string> pids;
    std::uint64_t count = 0;
    std::vector<std::string> torn;
};

inline FolderLines readFolderLines(const std::string& dir) {
    const std::string live(FileLoggerImplementation::logBaseName);
    FolderLines found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".log") && name != live + ".log") {
            found.files.push_back(name);
        }
    }
    std::sort(found.files.begin(), found.files.end());
    found.files.push_back(live + ".log");
    for (std::size_t file = 0; file < found.files.size(); ++file) {
        std::ifstream stream(std::filesystem::path(dir) / found.files[file], std::ios::binary);
        std::ostringstream content;
        content << stream.rdbuf();
        const std::string text = content.str();
        found.overflowed.push_back(text.size() > FileLoggerImplementation::logOverflowLimit);
        if (!text.empty() && !text.ends_with('\n')) {
            found.torn.push_back(found.files[file] + " ends within a line");
        }
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            const auto parsed = parseChildLine(line);
            if (!parsed) {
                found.torn.push_back(found.files[file] + ": " + line.substr(0, 300));
                continue;
            }
            found.linesOfTag[parsed->tag].push_back({file, parsed->index});
            found.pids.insert(parsed->pid);
            ++found.count;
        }
    }
    return found;
}

// The gaps in the runs of line numbers. A program drops lines only while its file is over the overflow limit, and
// writes again only once a rotation has moved it to a newer file. So a gap between two of its lines is a loss unless
// a file from the one before the gap up to, not including, the one after it went over the limit: a gap within one
// file is always a loss. A gap before a program's first line is a loss unless `earlierLinesMayBeGone` (its lines
// were in pruned files, or in a removed folder) or a file before went over the limit.
struct Gaps {
    std::vector<std::string> losses;
    std::uint64_t dropped = 0;
    std::uint64_t beforeFirst = 0;
};

inline Gaps findGaps(const FolderLines& found, const std::map<std::string, int>& logged, bool earlierLinesMayBeGone) {
    const auto overflowIn = [&](std::size_t from, std::size_t to) {
        return std::find(found.overflowed.begin() + static_cast<std::ptrdiff_t>(from),
                         found.overflowed.begin() + static_cast<std::ptrdiff_t>(to),
                         true) != found.overflowed.begin() + static_cast<std::ptrdiff_t>(to);
    };
    Gaps gaps;
    for (const auto& [tag, count] : logged) {
        const auto it = found.linesOfTag.find(tag);
        if (it == found.linesOfTag.end() || it->second.empty()) {
            gaps.losses.push_back(tag + ": no line");
            continue;
        }
        const std::vector<PlacedLine>& placed = it->second;
        if (placed.front().index > 0) {
            if (!earlierLinesMayBeGone && !overflowIn(0, placed.front().file)) {
                gaps.losses.push_back(tag + ": lines before " + std::to_string(placed.front().index) + " lost");
            }
            gaps.beforeFirst += static_cast<std::uint64_t>(placed.front().index);
        }
        for (std::size_t position = 1; position < placed.size(); ++position) {
            const PlacedLine& before = placed[position - 1];
            const PlacedLine& after = placed[position];
            if (after.index <= before.index) {
                gaps.losses.push_back(tag + ": " + std::to_string(after.index) + " after " +
                                      std::to_string(before.index) + " in " + found.files[after.file]);
            } else if (after.index != before.index + 1) {
                if (!overflowIn(before.file, after.file)) {
                    gaps.losses.push_back(tag + ": lines " + std::to_string(before.index + 1) + " to " +
                                          std::to_string(after.index - 1) + " lost after " + found.files[before.file]);
                }
                gaps.dropped += static_cast<std::uint64_t>(after.index - before.index - 1);
            }
        }
        if (placed.back().index != count - 1) {
            if (!overflowIn(placed.back().file, found.files.size())) {
                gaps.losses.push_back(tag + ": the last lines from " + std::to_string(placed.back().index + 1) +
                                      " lost");
            }
            gaps.dropped += static_cast<std::uint64_t>(count - 1 - placed.back().index);
        }
    }
    return gaps;
}

} // namespace logger
