#include "ChildLine.hpp"
#include "LogFolderTest.hpp"

#include <cctype>
#include <cstdlib>
#include <map>

namespace logger {
namespace {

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
