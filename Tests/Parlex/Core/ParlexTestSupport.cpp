/*
 * Implements the shared fixture and the reply probe. A probe's call record sits in state shared by
 * the probe and every reply closure it hands out, under a mutex and a condition variable that
 * wakes waiters. The fixture's constructor builds the file writer, the logger feeding the
 * recording sink and the surroundings of fakes. Its destructor invalidates every listener and then
 * drains the writer. The message helpers read the sink's entries, and the clock helper waits for
 * sleepers before moving time.
 */
#include "Tests/Parlex/Core/ParlexTestSupport.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace parlex::test {

// Held through `shared_ptr`, so a reply closure that outlives its probe still records into live
// state.
struct ReplyProbe::State {
    mutable std::mutex mutex;
    mutable std::condition_variable called;
    int calls = 0;
    std::optional<platform::xpc::Endpoint> endpoint;

    void record(std::optional<platform::xpc::Endpoint> received) {
        const std::lock_guard lock(mutex);
        ++calls;
        // A second call fails the test and also overwrites the stored endpoint.
        EXPECT_EQ(calls, 1) << "a reply block was called more than once";
        endpoint = std::move(received);
        called.notify_all();
    }
    bool waitForCall() const {
        std::unique_lock lock(mutex);
        // The predicate covers a call that came before the wait and spurious wakeups. The result
        // is false once the safety net runs out.
        return called.wait_for(lock, platform::test::safetyNet, [this] { return calls > 0; });
    }
};

std::shared_ptr<ReplyProbe::State> ReplyProbe::makeState() {
    return std::make_shared<State>();
}

std::function<void(std::optional<platform::xpc::Endpoint>)> ReplyProbe::endpointReply() {
    return [state = state_](std::optional<platform::xpc::Endpoint> endpoint) { state->record(std::move(endpoint)); };
}

std::function<void()> ReplyProbe::plainReply() {
    return [state = state_] { state->record(std::nullopt); };
}

bool ReplyProbe::wasCalled() const {
    const std::lock_guard lock(state_->mutex);
    return state_->calls > 0;
}

std::optional<platform::xpc::Endpoint> ReplyProbe::waitForEndpoint() const {
    // On timeout the test fails, but the stored endpoint (still `nullopt`) is returned rather than
    // thrown.
    EXPECT_TRUE(state_->waitForCall()) << "the reply never came";
    const std::lock_guard lock(state_->mutex);
    return state_->endpoint;
}

void ReplyProbe::waitForCall() const {
    EXPECT_TRUE(state_->waitForCall()) << "the reply never came";
}

// Members start in their header order: the clock, workspace, terminator, fakes, sink and log
// folder all exist before the writer, the logger and the surroundings that use them.
ParlexTest::ParlexTest()
    : writer(logger::FileLoggerImplementation::make(logFolder.path(), sharedClock)),
      logger(base, "Parlex", sink, writer, "UTC"),
      surroundings{.environment =
                       fakes.environment({.clock = &clock, .workspace = &workspace, .terminator = &terminator}),
                   .logger = logger} {}

ParlexTest::~ParlexTest() {
    for (const auto& listener : endpointListeners) {
        listener.invalidate();
    }
    serviceListener.invalidate();
    // Waits up to the safety net for lines already handed to the writer.
    writer->drain(platform::test::safetyNet);
}

std::vector<std::string> ParlexTest::messages() const {
    std::vector<std::string> texts;
    for (const auto& entry : sink->entries()) {
        texts.push_back(entry.message);
    }
    return texts;
}

bool ParlexTest::waitForMessages(std::size_t count) const {
    return eventually([&] { return sink->entries().size() >= count; });
}

// Copies and searches all messages again on each poll.
bool ParlexTest::waitForMessage(const std::string& message) const {
    return eventually([&] {
        const auto texts = messages();
        return std::find(texts.begin(), texts.end(), message) != texts.end();
    });
}

// Also requires the "Parlex" category; with no entries at all the answer is true.
bool ParlexTest::allInfo() const {
    const auto entries = sink->entries();
    return std::all_of(entries.begin(), entries.end(), [](const platform::RecordingLogSink::Entry& entry) {
        return entry.type == platform::OSLogType::info && entry.category == "Parlex";
    });
}

// The `ASSERT` returns only from this helper, so the calling test goes on after the failure.
void ParlexTest::advanceWhenSleeping(std::size_t count, platform::Clock::Duration by) {
    ASSERT_TRUE(clock.manual.waitForSleepers(count)) << "nothing went to sleep on the clock";
    clock.manual.advance(by);
}

std::shared_ptr<platform::FakeRunningApplication> ParlexTest::extensionService(platform::ProcessIdentifier pid,
                                                                               bool listed) {
    auto application = std::make_shared<platform::FakeRunningApplication>(
        pid, appIdentifier, platform::URL::fileURLWithPath("/opt/Quillon/Parlex/Quillon Extension.app"));
    if (listed) {
        workspace.addRunningApplication(application);
    }
    return application;
}

platform::xpc::Endpoint ParlexTest::makeEndpoint() {
    // The listener stays in the vector so its endpoint lives until the destructor invalidates it.
    endpointListeners.push_back(platform::xpc::Listener::anonymous());
    return endpointListeners.back().endpoint();
}

} // namespace parlex::test
