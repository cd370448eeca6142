#include "LogFolderTest.hpp"
#include "Platform/Runtime/Executor.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <future>

namespace logger {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

struct LineCase {
    const char* name;
    LogLevel level;
    const char* message;
    const char* expectedTail; // the line after "[date] "
    friend void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }
};

class FileLoggerLines : public LogFolderTest, public testing::WithParamInterface<LineCase> {};

TEST_P(FileLoggerLines, HaveTheExactFormat) {
    useClockStartingAt(sys_days(2024y / March / 5) + 7h + 8min + 9s + 123ms);
    log(GetParam().message, GetParam().level);
    const std::string pid = std::to_string(platform::processIdentifier());
    std::string expected = "[2024-03-05T07:08:09.123Z] " + std::string(GetParam().expectedTail);
    expected.replace(expected.find("PID"), 3, pid);
    EXPECT_EQ(read("quillon-for-xcode.log"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileLoggerLines,
    testing::Values(LineCase{"Plain", LogLevel::info, "hello", "[info] [Test] [PID] hello\n"},
                    LineCase{"EndingInLineFeedGetsNoSecond", LogLevel::error, "done\n", "[error] [Test] [PID] done\n"},
                    LineCase{"Empty", LogLevel::debug, "", "[debug] [Test] [PID] \n"},
                    LineCase{"LineBreaksKept", LogLevel::info, "a\nb\r\nc", "[info] [Test] [PID] a\nb\r\nc\n"},
                    LineCase{"OnlyALineFeed", LogLevel::info, "\n", "[info] [Test] [PID] \n"},
                    LineCase{"NonASCII", LogLevel::info, "Couldn\u2019t \u00e9",
                             "[info] [Test] [PID] Couldn\u2019t \u00e9\n"}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST_F(LogFolderTest, TheFirstLineCreatesTheFolderAndLinesAppendInOrder) {
    ASSERT_FALSE(std::filesystem::exists(dir_));
    log("one");
    const std::string first = lineFor("one");
    clock_->advance(1500ms);
    log("two");
    EXPECT_EQ(read("quillon-for-xcode.log"), first + lineFor("two"));
    EXPECT_EQ(names(), std::vector<std::string>{"quillon-for-xcode.log"});
}

TEST_F(LogFolderTest, TheDateIsTheTimeOfTheCallNotOfTheWrite) {
    fileLogger_->log(LogLevel::info, kCategory, "early");
    const std::string expected = lineFor("early");
    clock_->advance(10s);
    ASSERT_TRUE(writer_->drain(5s));
    EXPECT_EQ(read("quillon-for-xcode.log"), expected);
}

TEST_F(LogFolderTest, ManyThreadsLoseAndTearNoLine) {
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&, thread] {
            for (int index = 0; index < kLines; ++index) {
                fileLogger_->log(LogLevel::info, kCategory, std::to_string(thread) + ":" + std::to_string(index));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(writer_->drain(10s));
    std::istringstream text(read("quillon-for-xcode.log"));
    std::set<std::string> seen;
    std::vector<int> nextOfThread(kThreads, 0);
    const std::string prefix = lineFor("").substr(0, lineFor("").size() - 1);
    for (std::string line; std::getline(text, line);) {
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        const std::string message = line.substr(prefix.size());
        const int thread = std::stoi(message.substr(0, message.find(':')));
        const int index = std::stoi(message.substr(message.find(':') + 1));
        // One thread's lines keep their order: each goes to the writer's strand in the order it was logged.
        EXPECT_EQ(index, nextOfThread[static_cast<std::size_t>(thread)]++);
        seen.insert(message);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

// The process's last moments may run on a pool thread (an actor's quit operation): lines it logged just before
// draining must still reach the file, not wait behind the blocked thread.
TEST_F(LogFolderTest, DrainingOnAPoolThreadWaitsForTheLinesLoggedThere) {
    std::promise<bool> drained;
    std::future<bool> result = drained.get_future();
    boost::asio::post(platform::globalExecutor(), [&] {
        fileLogger_->log(LogLevel::info, kCategory, "Exiting service.");
        drained.set_value(writer_->drain(5s));
    });
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(result.get());
    EXPECT_EQ(read("quillon-for-xcode.log"), lineFor("Exiting service."));
}

// A writer on the executor of a program's one thread: the lines a handler there logs are written there once the
// handler has returned, and the process ending inside a handler drains them itself rather than waiting for the job
// queued behind it (which would lose them: the thread never returns to run it).
TEST_F(LogFolderTest, AWriterOnTheLoggingThreadsOwnExecutorWritesAfterTheHandlerAndDrainsInsideOne) {
    boost::asio::io_context thread(1);
    writer_ = FileLoggerImplementation::make(dir_, clock_, thread.get_executor());
    fileLogger_.emplace(writer_, "UTC");
    bool writtenDuringTheHandler = true;
    std::optional<bool> drained;
    boost::asio::post(thread, [&] {
        fileLogger_->log(LogLevel::info, kCategory, "Service app is still valid");
        writtenDuringTheHandler = exists("quillon-for-xcode.log");
    });
    thread.run();
    thread.restart();
    EXPECT_FALSE(writtenDuringTheHandler);
    EXPECT_EQ(read("quillon-for-xcode.log"), lineFor("Service app is still valid"));

    boost::asio::post(thread, [&] {
        fileLogger_->log(LogLevel::info, kCategory, "Exiting service.");
        drained = writer_->drain(30s);
        thread.stop(); // the process ends here: the job queued behind this handler never runs
    });
    thread.run();
    ASSERT_TRUE(drained.has_value());
    EXPECT_TRUE(*drained);
    EXPECT_EQ(read("quillon-for-xcode.log"), lineFor("Service app is still valid") + lineFor("Exiting service."));
}

} // namespace
} // namespace logger
