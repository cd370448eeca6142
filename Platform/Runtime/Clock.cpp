#include "Platform/Runtime/Clock.hpp"

#include "Platform/Runtime/Executor.hpp"

#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <mutex>

namespace platform {
namespace {

// One steady timer on the global pool. The timer object is not thread-safe, so starting and cancelling take a lock;
// the completion never touches it.
class SystemTimer final : public Clock::Timer, public std::enable_shared_from_this<SystemTimer> {
public:
    SystemTimer() : timer_(globalExecutor()) {}

    void start(Clock::Duration after, std::function<void()> onExpiry) {
        // Far-off deadlines are clamped so that adding them to the steady clock cannot overflow.
        constexpr auto longest = std::chrono::duration_cast<Clock::Duration>(std::chrono::hours(24 * 365 * 100));
        std::lock_guard lock(mutex_);
        timer_.expires_after(std::min(after, longest));
        timer_.async_wait([self = shared_from_this(), onExpiry = std::move(onExpiry)](boost::system::error_code error) {
            if (!error) {
                onExpiry();
            }
        });
    }

    void cancel() override {
        std::lock_guard lock(mutex_);
        timer_.cancel();
    }

private:
    std::mutex mutex_;
    boost::asio::steady_timer timer_;
};

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }

    std::shared_ptr<Timer> startTimer(Duration after, std::function<void()> onExpiry) override {
        auto timer = std::make_shared<SystemTimer>();
        timer->start(after, std::move(onExpiry));
        return timer;
    }
};

} // namespace

Clock& Clock::system() {
    // Leaked like the global pool, so timers still pending at exit never meet a destroyed clock.
    static auto* clock = new SystemClock();
    return *clock;
}

} // namespace platform
