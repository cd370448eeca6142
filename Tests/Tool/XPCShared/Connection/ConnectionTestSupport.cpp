#include "ConnectionTestSupport.hpp"

#include "XPCShared/XPCServiceActor.hpp"

#include <boost/asio/post.hpp>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace xpcshared::testing {

namespace {

const logger::Logger& recordingLogger(const std::shared_ptr<platform::RecordingLogSink>& sink) {
    // Never destroyed, see ConnectionTest::logger; kept reachable so that the leak checker knows it is on purpose.
    static auto* kept = new std::vector<const logger::Logger*>();
    static std::mutex mutex;
    // Its file lines go nowhere: the tests read the unified log entries, and a late line must not bring a removed
    // folder back.
    auto* made =
        new logger::Logger("dev.brennick.tests", "XPCTest", sink, logger::FileLoggerImplementation::make("/dev/null"));
    std::lock_guard lock(mutex);
    kept->push_back(made);
    return *made;
}

std::string makeRuntimeDirectory() {
    char pattern[] = "/tmp/q.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    ::setenv("XDG_RUNTIME_DIR", pattern, 1);
    return pattern;
}

} // namespace

ConnectionTest::ConnectionTest() : runtimeDirectory(makeRuntimeDirectory()), logger(recordingLogger(sink)) {}

ConnectionTest::~ConnectionTest() {
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDirectory, ignored);
}

std::vector<std::string> ConnectionTest::loggedMessages() const {
    std::vector<std::string> messages;
    for (const auto& entry : sink->entries()) {
        messages.push_back(entry.message);
    }
    return messages;
}

void onXPCServiceActor(const std::function<void()>& operation) {
    auto [outcome, sender] = platform::test::TaskOutcome<void>::make();
    boost::asio::post(XPCServiceActor::shared().strand(), [&operation, sender = sender] {
        std::exception_ptr failure;
        try {
            operation();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            sender.setException(std::move(failure));
        } else {
            sender.setValue();
        }
    });
    await(outcome);
}

} // namespace xpcshared::testing
