#pragma once
#include "Platform/Runtime/Executor.hpp"
#include "Platform/Runtime/TaskState.hpp"

#include <boost/asio/awaitable.hpp>

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

// The handle of a detached task: a coroutine started on an executor that nobody awaits, with its own cooperative
// cancellation flag. Handles are cheap to copy, and cancel() and isCancelled() may be called from any thread, also
// before the task has started. The task runs on the executor it was given; inside it, platform::sleep,
// platform::checkCancellation and FirstEvent::wait react to the cancellation, and nothing else does (an actor
// operation that the task awaits runs to its end). An exception escaping the task is swallowed.
class Task {
public:
    // An empty handle: cancel() does nothing and isCancelled() is false.
    Task() = default;

    // Starts `body` on `executor`; the body never begins inside this call. Started from inside another task (with
    // its executor), the new task gets a cancellation flag of its own.
    static Task detached(const Executor& executor, boost::asio::awaitable<void> body);

    // Same, with a callable that makes the body: it is kept alive, with whatever it captures, until the body ends,
    // which a lambda coroutine handed over as `lambda()` would not be.
    template <typename MakeBody>
    requires std::same_as<std::invoke_result_t<MakeBody&>, boost::asio::awaitable<void>>
    static Task detached(Executor executor, MakeBody makeBody) {
        return detached(std::move(executor), runKeepingAlive(std::move(makeBody)));
    }

    void cancel() const;
    bool isCancelled() const;
    bool isValid() const noexcept { return state_ != nullptr; }

private:
    explicit Task(std::shared_ptr<TaskState> state) : state_(std::move(state)) {}

    template <typename MakeBody> static boost::asio::awaitable<void> runKeepingAlive(MakeBody makeBody) {
        co_await makeBody();
    }

    std::shared_ptr<TaskState> state_;
};

// Throws platform::CancellationError when the calling coroutine's task has been cancelled.
boost::asio::awaitable<void> checkCancellation();

// Whether the calling coroutine's task has been cancelled (false outside any task).
boost::asio::awaitable<bool> isCancelled();

} // namespace platform
