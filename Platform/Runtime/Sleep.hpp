#pragma once
#include "Platform/Runtime/Clock.hpp"

#include <boost/asio/awaitable.hpp>

namespace platform {

// Suspends the calling coroutine for `duration` on `clock`. Inside a task, a cancellation before or during the sleep
// ends it at once with platform::CancellationError. The coroutine continues on its own executor.
boost::asio::awaitable<void> sleep(Clock::Duration duration, Clock& clock = Clock::system());

} // namespace platform
