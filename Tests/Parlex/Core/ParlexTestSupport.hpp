#pragma once
// What the Parlex tests share: fake surroundings (a hand-driven clock that also counts the timers started on it, a
// scripted workspace, a terminator that records the exit, a logger that records its messages), running the objects'
// operations from the test thread with a safety net, and waiting for what happens in the background.
#include "Logger/FileLoggerImplementation.hpp"
#include "Logger/Logger.hpp"
#include "Parlex/Sources/Surroundings.hpp"
#include "Platform/OSLog/UnifiedLogSink.hpp"
#include "Platform/XPC/Endpoint.hpp"
#include "Platform/XPC/Listener.hpp"
#include "Tests/Platform/Runtime/RuntimeTestSupport.hpp"
#include "Tests/Support/Eventually.hpp"
#include "Tests/Support/FakeProcessTerminator.hpp"
#include "Tests/Support/FakeRunningApplication.hpp"
#include "Tests/Support/FakeWorkspace.hpp"
#include "Tests/Support/ManualClock.hpp"
#include "Tests/Support/RecordingLogSink.hpp"
#include "Tests/Support/TemporaryDirectory.hpp"
#include "Tests/Support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlex::test {

inline constexpr const char* base = "dev.brennick.tests";
inline constexpr const char* appIdentifier = "dev.brennick.tests.ExtensionService";

// A ManualClock that also counts the timers started on it, so a test can tell a restarted timer from the old one.
class CountingClock final : public platform::Clock {
public:
    std::chrono::system_clock::time_point now() const override { return manual.now(); }
    std::shared_ptr<Timer> startTimer(Duration after, std::function<void()> onExpiry) override {
        ++started_;
        return manual.startTimer(after, std::move(onExpiry));
    }
    int timersStarted() const { return started_.load(); }

    platform::ManualClock manual;

private:
    std::atomic<int> started_{0};
};

using platform::eventually;

// Runs the operation (a callable returning an awaitable) as a task on the global pool and waits for its result.
template <typename MakeAwaitable> auto await(MakeAwaitable makeAwaitable) {
    auto [task, future] = platform::test::startTask(platform::globalExecutor(), std::move(makeAwaitable));
    if (!platform::test::isReady(future)) {
        ADD_FAILURE() << "the operation did not end within the safety net";
        throw std::runtime_error("timed out");
    }
    return future.get();
}

// What a reply block received, at most once (a second call fails the test).
class ReplyProbe {
public:
    std::function<void(std::optional<platform::xpc::Endpoint>)> endpointReply();
    std::function<void()> plainReply();
    bool wasCalled() const;
    // Waits for the call; fails the test after the safety net.
    std::optional<platform::xpc::Endpoint> waitForEndpoint() const;
    void waitForCall() const;

private:
    struct State;
    std::shared_ptr<State> state_ = makeState();
    static std::shared_ptr<State> makeState();
};

class ParlexTest : public testing::Test {
protected:
    ParlexTest();
    ~ParlexTest() override;

    // The messages logged so far, in order.
    std::vector<std::string> messages() const;
    // Waits until `count` messages were logged; false after the safety net.
    bool waitForMessages(std::size_t count) const;
    // Waits until the message was logged; false after the safety net.
    bool waitForMessage(const std::string& message) const;
    // Every logged entry was at the info level.
    bool allInfo() const;

    // Waits until `count` sleepers wait on the clock, then moves it on by `by`.
    void advanceWhenSleeping(std::size_t count, platform::Clock::Duration by);

    // An application record of the extension service, listed by the workspace unless told otherwise.
    std::shared_ptr<platform::FakeRunningApplication> extensionService(platform::ProcessIdentifier pid,
                                                                       bool listed = true);

    // A fresh endpoint of a listener of the test's own.
    platform::xpc::Endpoint makeEndpoint();

    // Shared with the file log writer: a line handed to it late (by a task that logs as the test ends) still reads
    // the clock on a pool thread after the test is gone, so the writer keeps it alive.
    std::shared_ptr<CountingClock> sharedClock = std::make_shared<CountingClock>();
    CountingClock& clock = *sharedClock;
    platform::FakeWorkspace workspace;
    platform::FakeProcessTerminator terminator;
    // The services no Parlex object uses.
    platform::test::TestEnvironment fakes;
    std::shared_ptr<platform::RecordingLogSink> sink = std::make_shared<platform::RecordingLogSink>();
    platform::TemporaryDirectory logFolder{"parlex-logs"};
    std::shared_ptr<logger::FileLoggerImplementation> writer;
    logger::Logger logger;
    Surroundings surroundings;
    platform::URL mainBundleURL = platform::URL::fileURLWithPath("/opt/Quillon/Parlex");
    platform::xpc::Listener serviceListener = platform::xpc::Listener::anonymous();
    std::vector<platform::xpc::Listener> endpointListeners;
};

} // namespace parlex::test
