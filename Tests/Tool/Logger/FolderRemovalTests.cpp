#include "FolderLines.hpp"
#include "LogFolderTest.hpp"
#include "Tests/Support/ChildProcess.hpp"
#include "Tests/Support/Eventually.hpp"

#include <map>
#include <memory>

namespace logger {
namespace {

using namespace std::chrono_literals;
using platform::ChildProcess;
using platform::eventually;

constexpr const char* kLog = "quillon-for-xcode.log";

using FolderRemovalTest = LogFolderTest;

// The lines of a burst after the folder was removed go into the removed file only until the writer next asks for
// the size of its file; then it finds the file gone and makes the folder and the file again.
TEST_F(FolderRemovalTest, InABurstAWriterFindsItsFolderGoneWithinAFewLinesAndMakesItAgain) {
    log("before");
    std::filesystem::remove_all(dir_);
    constexpr int kLines = 3 * FileLoggerImplementation::linesPerLinkCheck;
    std::vector<std::string> lines;
    for (int index = 0; index < kLines; ++index) {
        fileLogger_->log(LogLevel::info, kCategory, "after " + std::to_string(index));
        lines.push_back(lineFor("after " + std::to_string(index)));
    }
    ASSERT_TRUE(writer_->drain(5s));
    ASSERT_TRUE(exists(kLog));
    const std::string text = read(kLog);
    std::string suffix;
    int first = kLines;
    while (first > 0 && suffix.size() < text.size()) {
        suffix.insert(0, lines[static_cast<std::size_t>(--first)]);
    }
    EXPECT_EQ(text, suffix);
    EXPECT_LE(first, FileLoggerImplementation::linesPerLinkCheck);
}

TEST_F(FolderRemovalTest, AfterAPauseTheNextLineMakesTheFolderAgain) {
    log("before");
    std::filesystem::remove_all(dir_);
    clock_->advance(FileLoggerImplementation::linkCheckInterval);
    log("after");
    EXPECT_EQ(read(kLog), lineFor("after"));
}

// The tags of the writers that have whole lines in the file now; a line still being appended is not looked at.
std::set<std::string> tagsIn(const std::string& text) {
    std::set<std::string> tags;
    std::istringstream lines(text.substr(0, text.rfind('\n') + 1));
    for (std::string line; std::getline(lines, line);) {
        if (const auto parsed = parseChildLine(line)) {
            tags.insert(parsed->tag);
        }
    }
    return tags;
}

// rm -rf of the log folder while three programs log into it: none crashes, each finds its file gone and goes on in
// a new folder, and from then on each has every line in the new file, once and whole.
TEST_F(FolderRemovalTest, ProgramsWritingWhenTheFolderIsRemovedAllGoOnInANewFolder) {
    const std::vector<std::string> tags = {"A", "B", "C"};
    const std::string stopFile = root_.file("stop");
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (const std::string& tag : tags) {
        writers.push_back(std::make_unique<ChildProcess>(QUILLON_LOGGER_CONCURRENT_WRITER,
                                                         std::vector<std::string>{dir_, tag, "--until", stopFile}));
    }
    const std::set<std::string> all(tags.begin(), tags.end());
    ASSERT_TRUE(eventually([&] { return tagsIn(read(kLog)) == all; }, 30s));
    // Racing with the writers, a removal may find the folder made again before it is empty: again until it is gone.
    ASSERT_TRUE(eventually([&] {
        std::error_code error;
        std::filesystem::remove_all(dir_, error);
        return !error;
    }));
    EXPECT_TRUE(eventually([&] { return tagsIn(read(kLog)) == all; }, 30s));
    std::ofstream(stopFile).close();

    std::map<std::string, int> logged;
    for (std::size_t index = 0; index < writers.size(); ++index) {
        const std::string line = writers[index]->readLine(60s);
        EXPECT_EQ(writers[index]->wait(60s), 0) << tags[index];
        ASSERT_TRUE(line.starts_with("logged ")) << tags[index] << ": " << line;
        logged[tags[index]] = std::stoi(line.substr(7));
    }

    // Lines before the removal went with the folder; from each program's first line in the new folder on, every
    // line (the new file may have been rotated meanwhile, and a program may have had to drop lines while it was over
    // the overflow limit).
    const FolderLines found = readFolderLines(dir_);
    for (const std::string& torn : found.torn) {
        ADD_FAILURE() << "torn: " << torn;
    }
    const Gaps gaps = findGaps(found, logged, true);
    for (const std::string& loss : gaps.losses) {
        ADD_FAILURE() << loss;
    }
    for (const std::string& tag : tags) {
        ASSERT_TRUE(found.linesOfTag.contains(tag)) << tag;
        EXPECT_GT(found.linesOfTag.at(tag).front().index, 0) << tag;
    }
}

} // namespace
} // namespace logger
