/*
 * Tests Logger against two destinations at once: a recording sink that takes the system-log
 * entries and signposts, and the fixture's file writer, whose lines are compared with lineFor.
 * Messages reach both destinations as given, and debug messages gain the call site as labelled
 * lines. Errors also go to the static Logger::telemetryLogger receiver when one is set, and
 * TearDown clears it so no test leaves it set for the next. The remaining tests cover signpost
 * intervals shared through copies, and the per-category shared loggers, which must be made only
 * once even when first used from several threads.
 */
#include "LogFolderTest.hpp"
#include "Logger/DefaultBundleIdentifierBase.hpp"
#include "Logger/Logger.hpp"
#include "Platform/Runtime/Error.hpp"
#include "Tests/Support/RecordingLogSink.hpp"

#include <stdexcept>

namespace logger {
namespace {

using namespace std::chrono_literals;
using platform::OSLogType;
using platform::OSSignpostType;
using Entry = platform::RecordingLogSink::Entry;

// Records what the logger reports; the error value is kept by address to prove it is the caller's own.
class RecordingTelemetry final : public TelemetryLoggerProvider {
public:
    // One call to either reportError overload. message stays empty for the exception overload and
    // error stays null for the message overload, so a test can tell which overload ran.
    struct Report {
        std::string message;
        const std::exception* error = nullptr;
        std::string category;
        std::string file;
        std::size_t line = 0;
        std::string function;
        std::vector<std::string> callStackSymbols;
    };

    // Message overload: each view is copied into an owned string, because the views need not
    // outlive the call.
    void reportError(std::string_view message, std::string_view category, std::string_view file, std::size_t line,
                     std::string_view function, const std::vector<std::string>& symbols) override {
        reports.push_back({std::string(message), nullptr, std::string(category), std::string(file), line,
                           std::string(function), symbols});
    }
    // Exception overload: only the address is kept, so a test can compare it with the caller's own
    // object. The pointer is usable only while that object lives.
    void reportError(const std::exception& error, std::string_view category, std::string_view file, std::size_t line,
                     std::string_view function, const std::vector<std::string>& symbols) override {
        reports.push_back({{}, &error, std::string(category), std::string(file), line, std::string(function), symbols});
    }

    // Reports in call order.
    std::vector<Report> reports;
};

// Fixture whose expected file lines use the category "Parlex", which matches the category logger_
// is made with.
class LoggerTest : public LogFolderTest {
protected:
    LoggerTest() { lineCategory_ = "Parlex"; }
    // telemetryLogger is static. Without this reset, a pointer to this fixture's telemetry_ would
    // outlive the test and be called by later tests.
    void TearDown() override { Logger::telemetryLogger = nullptr; }

    // Drains the writer first so that every line logged so far is in the file. It then cuts the
    // text at each line feed that is followed by "[", keeping the line feed with the line before
    // it. For example, "[d] a\nb\n[d] c\n" gives "[d] a\nb\n" and "[d] c\n", so a message with its
    // own line feed stays one element.
    std::vector<std::string> fileLines() {
        EXPECT_TRUE(writer_->drain(5s));
        std::vector<std::string> lines;
        const std::string text = read("quillon-for-xcode.log");
        // Every line starts with "[" and a date; messages may hold line feeds of their own.
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t next = text.find("\n[", start);
            // When no further "\n[" is found, the rest of the text is the last line. Otherwise the
            // cut falls just after the line feed.
            next = next == std::string::npos ? text.size() : next + 1;
            lines.push_back(text.substr(start, next - start));
            start = next;
        }
        return lines;
    }

    // Declared before logger_ so that it is built first. logger_ also takes writer_, which the
    // LogFolderTest base constructor has already made.
    std::shared_ptr<platform::RecordingLogSink> sink_ = std::make_shared<platform::RecordingLogSink>();
    Logger logger_{"dev.example", "Parlex", sink_, writer_, "UTC"};
    RecordingTelemetry telemetry_;
};

// A message with an embedded line feed stays one sink entry and one file line, with the line feed
// kept in the text.
TEST_F(LoggerTest, InfoAndErrorPassTheMessageUnchangedToBothLogs) {
    logger_.info("started\nsecond line");
    logger_.error("failed");
    EXPECT_EQ(sink_->entries(), (std::vector<Entry>{{"dev.example", "Parlex", OSLogType::info, "started\nsecond line"},
                                                    {"dev.example", "Parlex", OSLogType::error, "failed"}}));
    EXPECT_EQ(fileLines(),
              (std::vector<std::string>{lineFor("started\nsecond line"), lineFor("failed", LogLevel::error)}));
}

// Debug appends the file, line and function as three labelled lines after the message, and both
// logs get the longer text.
TEST_F(LoggerTest, DebugAddsTheCallSite) {
    logger_.debug("state", CallSite("/src/Parlex/main.cpp", 42, "run()"));
    const std::string text = "state\nfile: /src/Parlex/main.cpp\nline: 42\nfunction: run()";
    EXPECT_EQ(sink_->entries(), (std::vector<Entry>{{"dev.example", "Parlex", OSLogType::debug, text}}));
    EXPECT_EQ(fileLines(), std::vector<std::string>{lineFor(text, LogLevel::debug)});
}

// here is taken one line above the debug call, so the expected line number is here.line() + 1. The
// default CallSite must capture the caller's location, not the Logger's.
TEST_F(LoggerTest, TheDefaultCallSiteIsTheCaller) {
    const auto here = std::source_location::current();
    logger_.debug("here");
    const std::string expected = std::string("here\nfile: ") + here.file_name() +
                                 "\nline: " + std::to_string(here.line() + 1) + "\nfunction: " + here.function_name();
    ASSERT_EQ(sink_->entries().size(), 1u);
    EXPECT_EQ(sink_->entries()[0].message, expected);
}

// Only the error level reaches telemetry, with its category, call site and stack symbols passed
// through unchanged. All three calls still reach the sink.
TEST_F(LoggerTest, TelemetryGetsErrorsWithTheCategoryAndNothingElse) {
    Logger::telemetryLogger = &telemetry_;
    logger_.debug("not reported");
    logger_.info("not reported");
    logger_.error("reported", CallSite("/src/a.cpp", 7, "f()"), {"frame 1", "frame 2"});
    ASSERT_EQ(telemetry_.reports.size(), 1u);
    const auto& report = telemetry_.reports[0];
    EXPECT_EQ(report.message, "reported");
    EXPECT_EQ(report.category, "Parlex");
    EXPECT_EQ(report.file, "/src/a.cpp");
    EXPECT_EQ(report.line, 7u);
    EXPECT_EQ(report.function, "f()");
    EXPECT_EQ(report.callStackSymbols, (std::vector<std::string>{"frame 1", "frame 2"}));
    EXPECT_EQ(sink_->entries().size(), 3u);
}

// telemetryLogger is null here, as TearDown leaves it, and an error must still be logged in full.
TEST_F(LoggerTest, WithoutTelemetryAnErrorStillReachesBothLogs) {
    logger_.error("alone");
    EXPECT_EQ(sink_->entries().size(), 1u);
    EXPECT_EQ(fileLines(), std::vector<std::string>{lineFor("alone", LogLevel::error)});
}

// An NSErrorValue and a plain std::runtime_error both log their description text. Telemetry gets
// the exception overload with the caller's own objects, which are checked by address.
TEST_F(LoggerTest, AnErrorValueLogsItsDescriptionAndTheReceiverGetsTheValue) {
    Logger::telemetryLogger = &telemetry_;
    const platform::NSErrorValue error("NSCocoaErrorDomain", 4099,
                                       "Couldn\u2019t communicate with a helper application.");
    const std::runtime_error plain("plain failure");
    logger_.error(error);
    logger_.error(plain);
    EXPECT_EQ(sink_->entries(), (std::vector<Entry>{{"dev.example", "Parlex", OSLogType::error,
                                                     "Couldn\u2019t communicate with a helper application."},
                                                    {"dev.example", "Parlex", OSLogType::error, "plain failure"}}));
    EXPECT_EQ(fileLines(), (std::vector<std::string>{
                               lineFor("Couldn\u2019t communicate with a helper application.", LogLevel::error),
                               lineFor("plain failure", LogLevel::error)}));
    ASSERT_EQ(telemetry_.reports.size(), 2u);
    EXPECT_EQ(telemetry_.reports[0].error, &error);
    EXPECT_EQ(telemetry_.reports[1].error, &plain);
    EXPECT_EQ(telemetry_.reports[0].category, "Parlex");
}

// Both overloads throw. error() must absorb the exception so that logging never throws into its
// caller.
TEST_F(LoggerTest, AReceiverThatThrowsDoesNotReachTheCaller) {
    class Throwing final : public TelemetryLoggerProvider {
        void reportError(std::string_view, std::string_view, std::string_view, std::size_t, std::string_view,
                         const std::vector<std::string>&) override {
            throw std::runtime_error("receiver failed");
        }
        void reportError(const std::exception&, std::string_view, std::string_view, std::size_t, std::string_view,
                         const std::vector<std::string>&) override {
            throw std::runtime_error("receiver failed");
        }
    } throwing;
    Logger::telemetryLogger = &throwing;
    EXPECT_NO_THROW(logger_.error("one"));
    EXPECT_NO_THROW(logger_.error(std::runtime_error("two")));
}

// A copied Signposter shares its state with the original, so ending the copy closes the interval.
// The original's end is then the second end: it is still emitted as an interval end, but with an
// error message. All four signposts carry the interval's id, name and category.
TEST_F(LoggerTest, EndingAnIntervalTwiceReportsTheSecondEnd) {
    const Logger::Signposter interval = logger_.signpostBegin("load");
    interval.event("halfway");
    const Logger::Signposter copy = interval;
    copy.end();
    interval.end();
    const auto signposts = sink_->signposts();
    ASSERT_EQ(signposts.size(), 4u);
    EXPECT_EQ(signposts[0].type, OSSignpostType::intervalBegin);
    EXPECT_EQ(signposts[1].type, OSSignpostType::event);
    EXPECT_EQ(signposts[1].message, "halfway");
    EXPECT_EQ(signposts[2].type, OSSignpostType::intervalEnd);
    EXPECT_EQ(signposts[2].message, "");
    EXPECT_EQ(signposts[3].type, OSSignpostType::intervalEnd);
    EXPECT_EQ(signposts[3].message, "[Error] Interval already ended");
    for (const auto& signpost : signposts) {
        EXPECT_EQ(signpost.signpostID, interval.id.rawValue);
        EXPECT_EQ(signpost.name, "load");
        EXPECT_EQ(signpost.category, "Parlex");
    }
    EXPECT_FALSE(interval.state->isOpen());
}

// With signposts disabled, begin still hands out a nonzero id. Nothing is emitted, and end does
// not close the shared state.
TEST_F(LoggerTest, DisabledSignpostsEmitNothingAndLeaveTheIntervalOpen) {
    sink_->setSignpostsEnabled(false);
    const Logger::Signposter interval = logger_.signpostBegin("load");
    EXPECT_TRUE(interval.state->isOpen());
    interval.event("nothing");
    interval.end();
    interval.end();
    EXPECT_TRUE(interval.state->isOpen());
    EXPECT_TRUE(sink_->signposts().empty());
    EXPECT_NE(interval.id.rawValue, 0u);
}

// A second Logger of the same category, on the same sink and writer, is a separate object but
// writes into the same logs in call order.
TEST_F(LoggerTest, TwoLoggersOfOneCategoryAreIndependentButShareTheLogs) {
    const Logger other("dev.example", "Parlex", sink_, writer_, "UTC");
    EXPECT_NE(&other, &logger_);
    logger_.info("from the first");
    other.info("from the second");
    EXPECT_EQ(sink_->entries()[1], (Entry{"dev.example", "Parlex", OSLogType::info, "from the second"}));
    EXPECT_EQ(fileLines(), (std::vector<std::string>{lineFor("from the first"), lineFor("from the second")}));
}

// One static accessor with the category it must have. name is both the test-name suffix and the
// PrintTo text.
struct SharedCase {
    const char* name;
    const Logger& (*accessor)();
    const char* category;
    friend void PrintTo(const SharedCase& c, std::ostream* out) { *out << c.name; }
};

class SharedLoggers : public testing::TestWithParam<SharedCase> {};

// Each accessor's logger has its category and the default subsystem. Its OS log has the same
// category and a fixed subsystem string, and a second call to the accessor returns the same
// object.
TEST_P(SharedLoggers, HaveTheirCategoryAndTheDefaultSubsystemAndAreMadeOnce) {
    const Logger& logger = GetParam().accessor();
    EXPECT_EQ(logger.category(), GetParam().category);
    EXPECT_EQ(logger.subsystem(), defaultBundleIdentifierBase);
    EXPECT_EQ(logger.osLog().category(), GetParam().category);
    EXPECT_EQ(logger.osLog().subsystem(), "dev.brennick.QuillonForXcode");
    EXPECT_EQ(&GetParam().accessor(), &logger);
}

// The debug accessor needs the cast because Logger::debug also names the member logging function,
// so the cast picks the static no-argument overload.
INSTANTIATE_TEST_SUITE_P(
    Cases, SharedLoggers,
    testing::Values(SharedCase{"service", &Logger::service, "Service"}, SharedCase{"ui", &Logger::ui, "UI"},
                    SharedCase{"client", &Logger::client, "Client"},
                    SharedCase{"updateChecker", &Logger::updateChecker, "UpdateChecker"},
                    SharedCase{"harrowbyWayfen", &Logger::harrowbyWayfen, "Quillon"},
                    SharedCase{"langchain", &Logger::langchain, "LangChain"},
                    SharedCase{"retrieval", &Logger::retrieval, "Retrieval"},
                    SharedCase{"extension", &Logger::extension, "Extension"},
                    SharedCase{"parlex", &Logger::parlex, "Parlex"},
                    SharedCase{"workspacePool", &Logger::workspacePool, "WorkspacePool"},
                    SharedCase{"debug", static_cast<const Logger& (*)()>(&Logger::debug), "Debug"}),
    [](const testing::TestParamInfo<SharedCase>& info) { return std::string(info.param.name); });

// Eight threads call the retrieval accessor together and all must get one address. If an earlier
// test already created the logger, the test still checks that every thread sees that same object.
TEST(SharedLoggerCreation, ConcurrentFirstUsesGetOneLogger) {
    std::vector<const Logger*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < seen.size(); ++index) {
        threads.emplace_back([&, index] { seen[index] = &Logger::retrieval(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const Logger* logger : seen) {
        EXPECT_EQ(logger, seen[0]);
    }
}

} // namespace
} // namespace logger
