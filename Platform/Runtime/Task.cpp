#include "Platform/Runtime/Task.hpp"

#include "Platform/Runtime/Error.hpp"
#include "Platform/Runtime/TaskExecutor.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

namespace platform {

Task Task::detached(const Executor& executor, boost::asio::awaitable<void> body) {
    auto state = std::make_shared<TaskState>();
    if (!body.valid()) {
        return Task(std::move(state));
    }
    Executor inner = TaskExecutor::unwrap(executor);
    Executor taskExecutor = TaskExecutor(inner, state);
    // co_spawn dispatches: called on the target executor it would run the body inside this call. Posting first makes
    // the start asynchronous, as a new task's is; the co_spawn then starts it without a further hop.
    boost::asio::post(inner, [taskExecutor = std::move(taskExecutor), body = std::move(body)]() mutable {
        boost::asio::co_spawn(taskExecutor, std::move(body), [](const std::exception_ptr&) noexcept {
            // A detached task has nobody to report to; its own code logs what it must.
        });
    });
    return Task(std::move(state));
}

void Task::cancel() const {
    if (state_) {
        state_->cancel();
    }
}

bool Task::isCancelled() const {
    return state_ && state_->isCancelled();
}

boost::asio::awaitable<void> checkCancellation() {
    const auto executor = co_await boost::asio::this_coro::executor;
    if (const auto* task = TaskExecutor::stateOf(executor); task && task->isCancelled()) {
        throw CancellationError();
    }
}

boost::asio::awaitable<bool> isCancelled() {
    const auto executor = co_await boost::asio::this_coro::executor;
    const auto* task = TaskExecutor::stateOf(executor);
    co_return task && task->isCancelled();
}

} // namespace platform
