#pragma once
#include "Platform/Runtime/Executor.hpp"
#include "Platform/Runtime/Task.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace parlex::endtoend {

// Calls a test starts together and leaves waiting on a peer that it then kills or freezes: each call is a task on the
// global pool whose ends are counted, so that a test can tell a call that never ended, or ended twice, from one that
// ended once. Owned by one test; its members may be called from the test's thread while the calls run elsewhere.
class PendingCalls {
public:
    PendingCalls() = default;
    PendingCalls(const PendingCalls&) = delete;
    PendingCalls& operator=(const PendingCalls&) = delete;

    // Starts `makeBody()` (a coroutine; its value is dropped) under a name for the test's messages.
    template <typename MakeBody> void start(std::string name, MakeBody makeBody) {
        auto call = std::make_shared<Call>();
        call->name = std::move(name);
        {
            const std::lock_guard lock(state_->mutex);
            state_->calls.push_back(call);
        }
        // The state, not this object, goes with the task: a call that never ends must not outlive what it writes to.
        tasks_.push_back(platform::Task::detached(
            platform::globalExecutor(),
            [state = state_, call, makeBody = std::move(makeBody)]() -> boost::asio::awaitable<void> {
                std::exception_ptr failure;
                try {
                    co_await makeBody();
                } catch (...) {
                    failure = std::current_exception();
                }
                ended(*state, *call, failure);
            }));
    }

    std::size_t size() const;
    // How many have ended so far (each counted once, however often it ended).
    std::size_t endedCount() const;
    // Waits (at most the safety net) until every call has ended.
    bool allEnd(std::chrono::milliseconds safetyNet) const;
    bool hasEnded(std::size_t index) const;
    // What call `index` threw when it first ended; null when it returned or has not ended.
    std::exception_ptr failure(std::size_t index) const;
    const std::string& name(std::size_t index) const;
    // The names of the calls that have ended other than exactly once, with how often they did.
    std::vector<std::string> notEndedOnce() const;

    // The sockets of this process whose peer has not read all that was written to them (SIOCOUTQ): how a test sees
    // that its calls have reached a peer that does not read, a frozen one say.
    static int socketsWithUnreadData();

private:
    struct Call {
        std::string name;
        int ends = 0;
        std::exception_ptr failure;
    };
    struct State {
        std::mutex mutex;
        std::vector<std::shared_ptr<Call>> calls;
    };
    static void ended(State& state, Call& call, std::exception_ptr failure);

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::vector<platform::Task> tasks_;
};

} // namespace parlex::endtoend
