#include "Parlex/Sources/IdleExitTimer.hpp"

#include "Platform/Runtime/Dispatch.hpp"

namespace parlex {

namespace {

// The time by which the clock's timers run. The real clock's timers are steady, so the deadline is too (it must not
// jump with the wall time); any other clock (one that tests move by hand) runs its timers by its own time.
platform::Clock::Duration uptime(const platform::Clock& clock) {
    if (&clock == &platform::Clock::system()) {
        return std::chrono::steady_clock::now().time_since_epoch();
    }
    return clock.now().time_since_epoch();
}

} // namespace

std::shared_ptr<IdleExitTimer> IdleExitTimer::make(platform::Clock& clock, platform::Clock::Duration period,
                                                   platform::Executor executor, std::function<void()> action) {
    return std::make_shared<IdleExitTimer>(Private{}, clock, period, std::move(executor), std::move(action));
}

IdleExitTimer::IdleExitTimer(Private, platform::Clock& clock, platform::Clock::Duration period,
                             platform::Executor executor, std::function<void()> action)
    : clock_(clock), period_(period), executor_(std::move(executor)), action_(std::move(action)) {}

IdleExitTimer::~IdleExitTimer() {
    stop();
}

void IdleExitTimer::restart() {
    deadline_.store((uptime(clock_) + period_).count(), std::memory_order_release);
    if (!started_.load(std::memory_order_acquire) && !started_.exchange(true, std::memory_order_acq_rel)) {
        arm(period_);
    }
}

void IdleExitTimer::stop() {
    std::shared_ptr<platform::Clock::Timer> timer;
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        timer = std::move(timer_);
    }
    if (timer) {
        timer->cancel();
    }
}

void IdleExitTimer::arm(platform::Clock::Duration after) {
    auto timer = clock_.startTimer(after, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->expire();
        }
    });
    bool stopped = false;
    {
        const std::lock_guard lock(mutex_);
        stopped = stopped_;
        if (!stopped) {
            timer_ = timer;
        }
    }
    if (stopped) {
        timer->cancel();
    }
}

void IdleExitTimer::expire() {
    const platform::Clock::Duration left =
        platform::Clock::Duration(deadline_.load(std::memory_order_acquire)) - uptime(clock_);
    {
        const std::lock_guard lock(mutex_);
        if (stopped_) {
            return;
        }
        if (left <= platform::Clock::Duration::zero()) {
            stopped_ = true; // the action comes once
            timer_.reset();
        }
    }
    if (left > platform::Clock::Duration::zero()) {
        arm(left);
        return;
    }
    try {
        platform::post(executor_, [self = shared_from_this()] { self->action_(); });
    } catch (...) {
        // Out of memory: nothing can be done from the clock's thread, which must not throw.
    }
}

} // namespace parlex
