#include "Platform/Runtime/Clock.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {
namespace {

// The real clock's timers: deadlines in steady time, kept in order, served by one thread of their own that sleeps
// until the earliest. Restarting a long timer (Parlex's idle exit, on every request) must not wake anybody: a new
// deadline later than the one the thread sleeps for, and any cancellation, only change the table; the thread sees
// the change when it next wakes. Made on first use and never destroyed, like the global pool; its members may be
// called from any thread, expiries run on its thread.
class TimerThread {
public:
    using Deadline = std::chrono::steady_clock::time_point;
    using Key = std::pair<Deadline, std::uint64_t>;

    static TimerThread& shared() {
        static auto* made = new TimerThread();
        return *made;
    }

    Key start(Clock::Duration after, std::function<void()> onExpiry) {
        // Far-off deadlines are clamped so that adding them to the steady clock cannot overflow.
        constexpr auto longest = std::chrono::duration_cast<Clock::Duration>(std::chrono::hours(24 * 365 * 100));
        bool wake = false;
        Key key;
        {
            std::lock_guard lock(mutex_);
            key = Key(std::chrono::steady_clock::now() + std::min(after, longest), nextId_++);
            due_.emplace(key, std::move(onExpiry));
            wake = asleep_ && key.first < sleepsUntil_;
            if (wake) {
                asleep_ = false; // one wake-up is enough, however many earlier deadlines come before it runs
            }
        }
        if (wake) {
            wakeUp_.notify_one();
        }
        return key;
    }

    void cancel(const Key& key) {
        std::lock_guard lock(mutex_);
        due_.erase(key);
    }

private:
    TimerThread() {
        std::thread([this] { run(); }).detach();
    }

    [[noreturn]] void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if (!due_.empty() && due_.begin()->first.first <= now) {
                auto expiry = std::move(due_.begin()->second);
                due_.erase(due_.begin());
                lock.unlock();
                expiry(); // must not throw; it only hands work on
                lock.lock();
                continue;
            }
            asleep_ = true;
            if (due_.empty()) {
                sleepsUntil_ = Deadline::max();
                wakeUp_.wait(lock);
            } else {
                sleepsUntil_ = due_.begin()->first.first;
                wakeUp_.wait_until(lock, sleepsUntil_);
            }
            asleep_ = false;
        }
    }

    std::mutex mutex_;
    std::condition_variable wakeUp_;
    std::map<Key, std::function<void()>> due_;
    std::uint64_t nextId_ = 1;
    bool asleep_ = false;
    Deadline sleepsUntil_ = Deadline::max();
};

class SystemTimer final : public Clock::Timer {
public:
    explicit SystemTimer(TimerThread::Key key) : key_(key) {}
    void cancel() override { TimerThread::shared().cancel(key_); }

private:
    const TimerThread::Key key_;
};

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }

    std::shared_ptr<Timer> startTimer(Duration after, std::function<void()> onExpiry) override {
        return std::make_shared<SystemTimer>(TimerThread::shared().start(after, std::move(onExpiry)));
    }
};

} // namespace

Clock& Clock::system() {
    // Leaked like the global pool, so timers still pending at exit never meet a destroyed clock.
    static auto* clock = new SystemClock();
    return *clock;
}

} // namespace platform
