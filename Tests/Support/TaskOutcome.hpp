#pragma once
// The outcome of work started on another thread, collected by the test thread: a one-shot slot with the parts of
// std::future's interface that tests use (wait_for, get).
//
// Why not std::promise: its shared state keeps its copy of an exception, and whichever thread lets go of the state
// last frees the exception. When that is the worker, the free races (for a thread sanitizer) with the test thread's
// use of the exception, because the exception's reference count lives in the uninstrumented C++ runtime. Here get()
// moves the exception out of the slot under the slot's lock, so the test thread holds the only reference.
//
// The worker sets it once through a Sender (from any thread); the test thread reads it.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform::test {

template <typename T> class TaskOutcome {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct Slot {
        std::mutex mutex;
        std::condition_variable ready;
        bool set = false;
        std::optional<Stored> value;
        std::exception_ptr error;

        void put(std::optional<Stored> v, std::exception_ptr e) {
            {
                const std::lock_guard lock(mutex);
                if (set) {
                    return;
                }
                value = std::move(v);
                error = std::move(e);
                set = true;
            }
            ready.notify_all();
        }
    };

public:
    class Sender {
    public:
        template <typename... V> void setValue(V&&... v) const { slot_->put(Stored(std::forward<V>(v)...), nullptr); }
        // Call it outside the handler that caught the error, with the only reference this thread keeps.
        void setException(std::exception_ptr error) const { slot_->put(std::nullopt, std::move(error)); }

    private:
        friend class TaskOutcome;
        explicit Sender(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
        std::shared_ptr<Slot> slot_;
    };

    static std::pair<TaskOutcome, Sender> make() {
        auto slot = std::make_shared<Slot>();
        return {TaskOutcome(slot), Sender(slot)};
    }

    TaskOutcome() = default;

    bool valid() const noexcept { return slot_ != nullptr; }

    template <typename Rep, typename Period>
    std::future_status wait_for(std::chrono::duration<Rep, Period> within) const {
        std::unique_lock lock(slot_->mutex);
        return slot_->ready.wait_for(lock, within, [&] { return slot_->set; }) ? std::future_status::ready
                                                                               : std::future_status::timeout;
    }

    void wait() const {
        std::unique_lock lock(slot_->mutex);
        slot_->ready.wait(lock, [&] { return slot_->set; });
    }

    // Waits, then gives the value or rethrows the error; like std::future, only once.
    T get() {
        std::optional<Stored> value;
        std::exception_ptr error;
        {
            std::unique_lock lock(slot_->mutex);
            slot_->ready.wait(lock, [&] { return slot_->set; });
            value = std::move(slot_->value);
            error = std::move(slot_->error);
        }
        slot_.reset();
        if (error) {
            std::rethrow_exception(std::move(error));
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*value);
        }
    }

private:
    explicit TaskOutcome(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    std::shared_ptr<Slot> slot_;
};

} // namespace platform::test
