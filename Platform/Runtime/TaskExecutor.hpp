#pragma once
#include "Platform/Runtime/Executor.hpp"
#include "Platform/Runtime/TaskState.hpp"

#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>

#include <memory>
#include <utility>

namespace platform {

// The executor of a task: another executor (the pool, a strand, the main queue) that also carries the task's
// cancellation state. A coroutine of the task finds its state through `co_await boost::asio::this_coro::executor`,
// which is this executor type-erased; every completion of the task's awaited operations comes back through it, so
// the state follows the task across threads without thread-locals. Copies are cheap and usable from any thread.
class TaskExecutor {
public:
    TaskExecutor(Executor inner, std::shared_ptr<TaskState> state)
        : inner_(std::move(inner)), state_(std::move(state)) {}

    const Executor& inner() const noexcept { return inner_; }
    const std::shared_ptr<TaskState>& state() const noexcept { return state_; }

    // The task state an executor carries, or null for an executor outside any task (an actor's strand, a plain
    // pool executor).
    static TaskState* stateOf(const Executor& executor) noexcept {
        const auto* task = executor.target<TaskExecutor>();
        return task ? task->state_.get() : nullptr;
    }
    static std::shared_ptr<TaskState> sharedStateOf(const Executor& executor) noexcept {
        const auto* task = executor.target<TaskExecutor>();
        return task ? task->state_ : nullptr;
    }

    // The executor without the task: what a new task started from inside this one runs on.
    static Executor unwrap(const Executor& executor) {
        const auto* task = executor.target<TaskExecutor>();
        return task ? task->inner_ : executor;
    }

    template <typename Property>
    requires boost::asio::can_query<const Executor&, Property>::value decltype(auto)
    query(const Property& property) const noexcept(boost::asio::is_nothrow_query<const Executor&, Property>::value) {
        return boost::asio::query(inner_, property);
    }

    template <typename Property>
    requires boost::asio::can_require<const Executor&, Property>::value TaskExecutor require(const Property& property)
    const { return TaskExecutor(boost::asio::require(inner_, property), state_); }

    template <typename Property>
    requires boost::asio::can_prefer<const Executor&, Property>::value TaskExecutor prefer(const Property& property)
    const { return TaskExecutor(boost::asio::prefer(inner_, property), state_); }

    template <typename Function> void execute(Function&& function) const {
        inner_.execute(std::forward<Function>(function));
    }

    friend bool operator==(const TaskExecutor& a, const TaskExecutor& b) noexcept {
        return a.state_ == b.state_ && a.inner_ == b.inner_;
    }
    friend bool operator!=(const TaskExecutor& a, const TaskExecutor& b) noexcept { return !(a == b); }

private:
    Executor inner_;
    std::shared_ptr<TaskState> state_;
};

} // namespace platform
