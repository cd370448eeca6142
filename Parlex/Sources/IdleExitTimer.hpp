#pragma once
#include "Platform/Runtime/Clock.hpp"
#include "Platform/Runtime/Executor.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace parlex {

// The idle-exit timer: it calls its action once the period has passed since the last restart. A restart only moves
// the deadline forward (one store); the one timer on the clock, when it fires before the deadline, sets itself again
// for what is left, and once the deadline has come it hands the action to the executor. So a request costs no task,
// no cancellation and no wake-up of the clock's thread, which wakes at most once per period.
//
// Owned by the event handler. restart() and stop() may be called from any thread; the expiry runs on the clock's
// thread, the action on the executor, at most once.
class IdleExitTimer : public std::enable_shared_from_this<IdleExitTimer> {
    struct Private {};

public:
    static std::shared_ptr<IdleExitTimer> make(platform::Clock& clock, platform::Clock::Duration period,
                                               platform::Executor executor, std::function<void()> action);
    IdleExitTimer(Private, platform::Clock& clock, platform::Clock::Duration period, platform::Executor executor,
                  std::function<void()> action);
    IdleExitTimer(const IdleExitTimer&) = delete;
    IdleExitTimer& operator=(const IdleExitTimer&) = delete;
    ~IdleExitTimer();

    // The action comes one period from now, unless restarted again. The first restart starts the timer.
    void restart();
    // The action never comes; restarts are ignored from now on.
    void stop();

private:
    void arm(platform::Clock::Duration after);
    void expire();

    platform::Clock& clock_;
    const platform::Clock::Duration period_;
    const platform::Executor executor_;
    const std::function<void()> action_;

    // In the time the clock's timers run by (steady for the real clock).
    std::atomic<platform::Clock::Duration::rep> deadline_{0};
    std::atomic<bool> started_{false};

    std::mutex mutex_; // guards the two below, never held while the clock is called
    std::shared_ptr<platform::Clock::Timer> timer_;
    bool stopped_ = false;
};

} // namespace parlex
