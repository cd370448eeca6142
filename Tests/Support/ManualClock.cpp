/*
 * Shared state holds the current time and the pending sleepers, and both the clock and its timers
 * refer to it. Timers point to it weakly, so cancelling after the clock is gone does nothing.
 * Expiry callbacks always run outside the lock, on the thread that called advance or startTimer,
 * so a callback can start or cancel timers without deadlocking.
 */
#include "Tests/Support/ManualClock.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

// Shared with the timers handed out, which may outlive the clock.
struct ManualClock::Shared {
    // Ids grow with each timer started and break ties between equal deadlines.
    struct Sleeper {
        std::uint64_t id;
        std::chrono::system_clock::time_point deadline;
        std::function<void()> onExpiry;
    };

    mutable std::mutex mutex;
    // Notified on every add, cancel or advance so waitForSleepers can see the count change.
    mutable std::condition_variable sleepersChanged;
    std::chrono::system_clock::time_point now;
    std::uint64_t nextId = 1;
    std::vector<Sleeper> sleepers;

    void cancel(std::uint64_t id) {
        std::function<void()> removed; // may own the last reference to a wait: destroyed after the lock
        std::lock_guard lock(mutex);
        // An id that already fired or was cancelled is not found, so cancelling twice or after
        // expiry does nothing.
        auto it = std::find_if(sleepers.begin(), sleepers.end(), [id](const Sleeper& s) { return s.id == id; });
        if (it != sleepers.end()) {
            removed = std::move(it->onExpiry);
            sleepers.erase(it);
            sleepersChanged.notify_all();
        }
    }
};

namespace {

class ManualTimer final : public Clock::Timer {
public:
    ManualTimer(std::weak_ptr<ManualClock::Shared> shared, std::uint64_t id) : shared_(std::move(shared)), id_(id) {}
    void cancel() override {
        if (auto shared = shared_.lock()) {
            shared->cancel(id_);
        }
    }

private:
    std::weak_ptr<ManualClock::Shared> shared_;
    std::uint64_t id_;
};

} // namespace

ManualClock::ManualClock(std::chrono::system_clock::time_point start) : shared_(std::make_shared<Shared>()) {
    shared_->now = start;
}

ManualClock::~ManualClock() = default;

std::chrono::system_clock::time_point ManualClock::defaultStart() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1704067200));
}

std::chrono::system_clock::time_point ManualClock::now() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->now;
}

std::shared_ptr<Clock::Timer> ManualClock::startTimer(Duration after, std::function<void()> onExpiry) {
    std::unique_lock lock(shared_->mutex);
    const auto id = shared_->nextId++;
    // A zero or negative delay fires the callback at once on this thread, outside the lock. The
    // timer returned refers to an id that was never stored, so cancel on it does nothing.
    if (after <= Duration::zero()) {
        lock.unlock();
        onExpiry();
        return std::make_shared<ManualTimer>(shared_, id);
    }
    // The deadline counts from the clock's current time, not from any real time.
    const auto deadline = shared_->now + std::chrono::duration_cast<std::chrono::system_clock::duration>(after);
    shared_->sleepers.push_back({id, deadline, std::move(onExpiry)});
    shared_->sleepersChanged.notify_all();
    return std::make_shared<ManualTimer>(shared_, id);
}

void ManualClock::advance(Duration by) {
    std::vector<Shared::Sleeper> due;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->now += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
        auto firstDue =
            std::stable_partition(shared_->sleepers.begin(), shared_->sleepers.end(),
                                  [now = shared_->now](const Shared::Sleeper& s) { return s.deadline > now; });
        due.assign(std::make_move_iterator(firstDue), std::make_move_iterator(shared_->sleepers.end()));
        shared_->sleepers.erase(firstDue, shared_->sleepers.end());
        shared_->sleepersChanged.notify_all();
    }
    std::stable_sort(due.begin(), due.end(), [](const Shared::Sleeper& a, const Shared::Sleeper& b) {
        // Sleepers due at now+3 (id 2) and now+5 (id 1), after advance(5), fire id 2 then id 1;
        // equal deadlines fire in start order.
        return a.deadline < b.deadline || (a.deadline == b.deadline && a.id < b.id);
    });
    for (auto& sleeper : due) {
        // Runs after the lock is released, and a timer a callback starts gets a deadline after the
        // new time, so it waits for a later advance.
        sleeper.onExpiry();
    }
}

std::size_t ManualClock::sleeperCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->sleepers.size();
}

bool ManualClock::waitForSleepers(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(shared_->mutex);
    // Counts only sleepers still pending, so fired or cancelled ones lower the count.
    return shared_->sleepersChanged.wait_for(lock, timeout, [&] { return shared_->sleepers.size() >= count; });
}

} // namespace platform
