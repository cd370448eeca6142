#pragma once
#include "Platform/Runtime/Clock.hpp"

#include <chrono>
#include <cstddef>
#include <memory>

namespace platform {

// A clock that moves only when a test advances it. Sleepers (timers started on it) fire inside advance(), on the
// test's thread, in deadline order; the sleeping coroutines then continue on their own executors. Every member may be
// called from any thread; the test thread typically waits with waitForSleepers() until the tasks under test are
// asleep, then advances.
class ManualClock final : public Clock {
public:
    // Starts at 2024-01-01T00:00:00Z unless told otherwise.
    explicit ManualClock(std::chrono::system_clock::time_point start = defaultStart());
    ~ManualClock() override;

    static std::chrono::system_clock::time_point defaultStart();

    std::chrono::system_clock::time_point now() const override;
    std::shared_ptr<Timer> startTimer(Duration after, std::function<void()> onExpiry) override;

    // Moves the time on and fires every sleeper whose deadline has come.
    void advance(Duration by);

    // Sleepers started and neither fired nor cancelled.
    std::size_t sleeperCount() const;

    // Waits until at least `count` sleepers are waiting; false when `timeout` (a safety net) passed first.
    bool waitForSleepers(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // The time and the sleepers, shared with the timers handed out (which may outlive the clock).
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace platform
