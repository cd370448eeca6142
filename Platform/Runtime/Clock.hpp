#pragma once
#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// The clock that everything which reads the wall time or waits goes through, so that tests can drive time by hand
// (Tests/Support/ManualClock). Clock::system() is the process-wide real clock; objects that wait are handed a Clock
// when they are made. All members may be called from any thread.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;

    // A pending expiry started by startTimer().
    class Timer {
    public:
        virtual ~Timer() = default;
        // Withdraws the expiry if it has not fired yet. Thread-safe, idempotent; an expiry already running on another
        // thread may still complete.
        virtual void cancel() = 0;
    };

    virtual ~Clock() = default;

    // The wall time.
    virtual std::chrono::system_clock::time_point now() const = 0;

    // Calls `onExpiry` once, on a thread of the clock's choosing, when `after` has passed (at once for a duration of
    // zero or less), unless the returned timer is cancelled first. `onExpiry` must not throw and should only hand work
    // on. Most code waits with platform::sleep instead.
    virtual std::shared_ptr<Timer> startTimer(Duration after, std::function<void()> onExpiry) = 0;

    // The real clock: the system's wall time, and steady-clock timers served by a thread of their own.
    static Clock& system();
};

} // namespace platform
