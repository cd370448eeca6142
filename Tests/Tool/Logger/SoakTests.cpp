#include "FolderLines.hpp"
#include "LogFolderTest.hpp"
#include "Tests/Support/ChildProcess.hpp"
#include "Tests/Support/Eventually.hpp"

#include <cstdlib>
#include <map>
#include <memory>

namespace logger {
namespace {

using namespace std::chrono_literals;
using platform::ChildProcess;

constexpr const char* kLog = "quillon-for-xcode.log";
constexpr const char* kLock = "quillon-for-xcode.log.lock";

int soakSeconds() {
    const char* text = std::getenv("QUILLON_SOAK_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 60;
}

using SoakTest = LogFolderTest;

// Four programs log as fast as they can for QUILLON_SOAK_SECONDS (60 by default) into one folder, through as many
// rotations as that gives (at most one a second: a second rotation within the same second finds its name taken).
// Afterwards every line in the folder is whole and there once, and each program's lines run on without a gap but
// where it may drop lines (its file over the overflow limit while no rotation could happen) or before the first
// file left (older files are pruned).
TEST_F(SoakTest, FourProgramsLogThroughManyRotationsWithoutLosingOrTearingALine) {
    const int seconds = soakSeconds();
    const std::vector<std::string> tags = {"A", "B", "C", "D"};
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (const std::string& tag : tags) {
        writers.push_back(std::make_unique<ChildProcess>(
            QUILLON_LOGGER_CONCURRENT_WRITER, std::vector<std::string>{dir_, tag, "--for", std::to_string(seconds)}));
    }
    // Every rotated file lives for ten more rotations, at least ten seconds: looking now and then sees them all.
    std::set<std::string> rotatedSeen;
    std::vector<int> status(writers.size(), -1);
    const auto started = std::chrono::steady_clock::now();
    const bool ended = platform::eventually(
        [&] {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(dir_, error)) {
                const std::string name = entry.path().filename().string();
                if (name != kLog && name != kLock) {
                    rotatedSeen.insert(name);
                }
            }
            bool all = true;
            for (std::size_t index = 0; index < writers.size(); ++index) {
                if (status[index] < 0) {
                    status[index] = writers[index]->wait(0ms);
                }
                all = all && status[index] >= 0;
            }
            return all;
        },
        std::chrono::seconds(seconds) + 120s);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(ended);
    std::map<std::string, int> logged;
    for (std::size_t index = 0; index < writers.size(); ++index) {
        EXPECT_EQ(status[index], 0) << tags[index];
        const std::string line = writers[index]->readLine();
        ASSERT_TRUE(line.starts_with("logged ")) << tags[index] << ": " << line;
        logged[tags[index]] = std::stoi(line.substr(7));
    }

    EXPECT_FALSE(std::filesystem::exists(lockPath()));
    const FolderLines found = readFolderLines(dir_);
    const std::size_t rotatedLeft = found.files.size() - 1;
    EXPECT_LE(rotatedLeft, FileLoggerImplementation::maxLogs);
    for (const std::string& torn : found.torn) {
        ADD_FAILURE() << "torn: " << torn;
    }
    EXPECT_EQ(found.pids.size(), tags.size());
    const Gaps gaps = findGaps(found, logged, rotatedSeen.size() > rotatedLeft);
    for (const std::string& loss : gaps.losses) {
        ADD_FAILURE() << loss;
    }
    std::uint64_t totalLogged = 0;
    for (const auto& [tag, count] : logged) {
        totalLogged += static_cast<std::uint64_t>(count);
    }
    EXPECT_GE(rotatedSeen.size(), std::min<std::size_t>(static_cast<std::size_t>(seconds) / 4, 10));
    std::printf("soak: %d processes, %.1f s, %ju lines logged, %ju in the folder, %ju dropped, "
                "%ju before the oldest line left, %zu rotations seen, %zu rotated files left\n",
                static_cast<int>(tags.size()), elapsed, static_cast<std::uintmax_t>(totalLogged),
                static_cast<std::uintmax_t>(found.count), static_cast<std::uintmax_t>(gaps.dropped),
                static_cast<std::uintmax_t>(gaps.beforeFirst), rotatedSeen.size(), rotatedLeft);
}

} // namespace
} // namespace logger
