#pragma once
// The lines that the writer programs of these tests log, read back strictly: a line that does not parse is torn.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace logger {

struct ChildLine {
    std::string pid;
    std::string tag;
    int index = 0;
};

// A whole line of the writer programs: "[yyyy-MM-ddTHH:mm:ss.SSSZ] [info] [Child] [pid] <tag> <index> xxx...x"
// (150 "x"), without its line feed; the tag is one capital letter.
inline std::optional<ChildLine> parseChildLine(std::string_view line) {
    const auto digits = [](std::string_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(),
                                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    };
    const std::string_view datePattern = "[####-##-##T##:##:##.###Z] [info] [Child] [";
    if (line.size() < datePattern.size()) {
        return std::nullopt;
    }
    for (std::size_t index = 0; index < datePattern.size(); ++index) {
        const bool fits = datePattern[index] == '#' ? std::isdigit(static_cast<unsigned char>(line[index])) != 0
                                                    : line[index] == datePattern[index];
        if (!fits) {
            return std::nullopt;
        }
    }
    line.remove_prefix(datePattern.size());
    ChildLine parsed;
    const std::size_t pidEnd = line.find("] ");
    if (pidEnd == std::string_view::npos || !digits(line.substr(0, pidEnd))) {
        return std::nullopt;
    }
    parsed.pid = std::string(line.substr(0, pidEnd));
    line.remove_prefix(pidEnd + 2);
    if (line.size() < 2 || line[0] < 'A' || line[0] > 'Z' || line[1] != ' ') {
        return std::nullopt;
    }
    parsed.tag = std::string(1, line[0]);
    line.remove_prefix(2);
    const std::size_t indexEnd = line.find(' ');
    if (indexEnd == std::string_view::npos || indexEnd > 9 || !digits(line.substr(0, indexEnd))) {
        return std::nullopt;
    }
    parsed.index = std::stoi(std::string(line.substr(0, indexEnd)));
    line.remove_prefix(indexEnd + 1);
    if (line != std::string(150, 'x')) {
        return std::nullopt;
    }
    return parsed;
}

} // namespace logger
