#include "Platform/Runtime/Sleep.hpp"

#include "Platform/Runtime/Error.hpp"
#include "Platform/Runtime/Suspension.hpp"
#include "Platform/Runtime/TaskExecutor.hpp"

#include <boost/asio/this_coro.hpp>

namespace platform {

boost::asio::awaitable<void> sleep(Clock::Duration duration, Clock& clock) {
    const auto executor = co_await boost::asio::this_coro::executor;
    if (const auto* task = TaskExecutor::stateOf(executor); task && task->isCancelled()) {
        throw CancellationError();
    }
    auto suspension = Suspension::make();
    auto timer = clock.startTimer(duration, [suspension] { suspension->resume(); });
    const auto outcome = co_await suspension->wait();
    // After a cancellation the timer would otherwise stay armed (and hold the wait) until its deadline.
    timer->cancel();
    if (outcome == Suspension::Outcome::cancelled) {
        throw CancellationError();
    }
}

} // namespace platform
