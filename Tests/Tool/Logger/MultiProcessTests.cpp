#include "LogFolderTest.hpp"

#include <cctype>
#include <cstdlib>
#include <map>

namespace logger {
namespace {

struct ChildLine {
    std::string pid;
    std::string tag;
    int index = 0;
};

// A whole line of LoggerConcurrentWriter: "[yyyy-MM-ddTHH:mm:ss.SSSZ] [info] [Child] [pid] tag index xxx...x".
std::optional<ChildLine> parseChildLine(std::string_view line) {
    const auto digits = [](std::string_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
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
    if (line.size() < 2 || (line[0] != 'A' && line[0] != 'B') || line[1] != ' ') {
        return std::nullopt;
    }
    parsed.tag = std::string(1, line[0]);
    line.remove_prefix(2);
    const std::size_t indexEnd = line.find(' ');
    if (indexEnd == std::string_view::npos || !digits(line.substr(0, indexEnd))) {
        return std::nullopt;
    }
    parsed.index = std::stoi(std::string(line.substr(0, indexEnd)));
    line.remove_prefix(indexEnd + 1);
    if (line != std::string(150, 'x')) {
        return std::nullopt;
    }
    return parsed;
}

// Two programs log at once into one file whose size is just under the rotation limit, so that one of them rotates
// it while the other keeps writing; every line must arrive once, whole, with its writer's process id.
TEST_F(LogFolderTest, TwoProcessesShareTheFileThroughARotationWithoutLosingOrTearingALine) {
    constexpr int kLinesEach = 2000;
    constexpr std::uint64_t kHead = FileLoggerImplementation::maxLogSize - 100'000;
    makeFile("quillon-for-xcode.log", kHead);

    const std::string writer = QUILLON_LOGGER_CONCURRENT_WRITER;
    const std::string command = "'" + writer + "' '" + dir_ + "' A " + std::to_string(kLinesEach) + " & a=$!; '" +
                                writer + "' '" + dir_ + "' B " + std::to_string(kLinesEach) +
                                " & b=$!; wait $a && wait $b";
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::map<std::string, std::set<int>> indicesOfTag;
    std::map<std::string, std::set<std::string>> pidsOfTag;
    int rotatedFiles = 0;
    for (const std::string& name : names()) {
        ASSERT_EQ(name.substr(name.size() - 4), ".log") << name;
        rotatedFiles += name != "quillon-for-xcode.log";
        std::string text = read(name);
        text.erase(0, text.find_first_not_of('\0')); // the sparse head
        ASSERT_TRUE(text.empty() || text.back() == '\n') << name;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            const auto parsed = parseChildLine(line);
            ASSERT_TRUE(parsed) << name << ": " << line.substr(0, 200);
            EXPECT_TRUE(indicesOfTag[parsed->tag].insert(parsed->index).second) << "duplicate: " << line;
            pidsOfTag[parsed->tag].insert(parsed->pid);
        }
    }
    EXPECT_EQ(rotatedFiles, 1);
    ASSERT_EQ(indicesOfTag.size(), 2u);
    for (const auto& [tag, indices] : indicesOfTag) {
        EXPECT_EQ(indices.size(), static_cast<std::size_t>(kLinesEach)) << tag;
        EXPECT_EQ(pidsOfTag[tag].size(), 1u) << tag;
    }
    EXPECT_NE(*pidsOfTag["A"].begin(), *pidsOfTag["B"].begin());
}

} // namespace
} // namespace logger
