#pragma once
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <mutex>
#include <optional>

namespace platform {

// A one-shot point where one coroutine waits until something else resumes it or its task is cancelled, whichever
// comes first. The building block of sleeping and of FirstEvent. Shared by the waiting coroutine and whoever may
// resume it; resume() may be called from any thread, before or while the coroutine waits. The coroutine continues
// on its own executor, never on the resumer's thread, except that a coroutine on the global pool itself, resumed
// where an InlineResumption scope is open, continues there at once (see InlineResumption).
class Suspension : public std::enable_shared_from_this<Suspension> {
public:
    enum class Outcome : unsigned char { resumed, cancelled };

    static std::shared_ptr<Suspension> make();
    ~Suspension();

    // Decides the wait as resumed unless it was already decided; true when this call decided it.
    bool resume();

    // Waits (once) until the wait is decided: by resume(), or by the cancellation of the calling coroutine's task,
    // also one cancelled before the call. A coroutine outside any task is only ended by resume().
    boost::asio::awaitable<Outcome> wait();

    // The suspended coroutine's handler while it waits (defined where it is made).
    struct Parked;

private:
    Suspension() = default;
    bool decide(Outcome outcome);
    void park(std::unique_ptr<Parked> parked);

    std::mutex mutex_;
    std::optional<Outcome> outcome_;
    std::unique_ptr<Parked> parked_;
};

} // namespace platform
