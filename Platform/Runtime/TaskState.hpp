#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// The cancellation state of one task: an atomic flag and the wake-ups of whatever the task is waiting on.
// Shared by the task's handle (Task), the executor the task runs on (TaskExecutor) and the waits in progress; any
// thread may cancel or query it. Waits register a wake-up so that cancel() ends them at once instead of at their
// natural end.
class TaskState {
public:
    // Withdraws a wake-up when destroyed. Destroying it while cancel() runs the wake-up on another thread is allowed:
    // wake-ups must therefore hold what they touch by shared ownership.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();

    private:
        friend class TaskState;
        Registration(std::shared_ptr<TaskState> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
        std::shared_ptr<TaskState> state_;
        std::uint64_t id_ = 0;
    };

    bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

    // Sets the flag and runs every registered wake-up on the calling thread, once. Later calls do nothing.
    void cancel();

    // Runs `wakeUp` when the task is cancelled: at once on this thread when it already is, else on the thread that
    // cancels it. The wake-up must not throw and should only hand work on (post, complete a one-shot).
    static Registration onCancel(const std::shared_ptr<TaskState>& state, std::function<void()> wakeUp);

private:
    void withdraw(std::uint64_t id) noexcept;

    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> wakeUps_;
};

} // namespace platform
