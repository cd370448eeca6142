#include "Platform/Runtime/FirstEvent.hpp"

#include "Platform/Runtime/Suspension.hpp"
#include "Platform/Runtime/TaskExecutor.hpp"

#include <boost/asio/this_coro.hpp>

namespace platform::detail {

FirstEventCore::FirstEventCore() : suspension_(Suspension::make()) {}

FirstEventCore::~FirstEventCore() = default;

void FirstEventCore::publish(Kind kind, std::exception_ptr error) {
    // An error with nothing in it cannot be rethrown: the reader sees an end instead.
    kind_ = kind == Kind::error && !error ? Kind::ended : kind;
    error_ = std::move(error);
    suspension_->resume();
}

bool FirstEventCore::endIfUndecided() {
    if (!claim()) {
        return false;
    }
    publish(Kind::ended);
    return true;
}

boost::asio::awaitable<FirstEventCore::Kind> FirstEventCore::wait() {
    const auto executor = co_await boost::asio::this_coro::executor;
    if (const auto* task = TaskExecutor::stateOf(executor); task && task->isCancelled()) {
        endIfUndecided();
        co_return Kind::ended;
    }
    // Awaited into a local: g++ 12 can resume an awaited condition on a damaged frame.
    const auto outcome = co_await suspension_->wait();
    if (outcome == Suspension::Outcome::cancelled) {
        // A producer that claimed the event meanwhile still publishes into it, but the reader has gone.
        endIfUndecided();
        co_return Kind::ended;
    }
    co_return kind_;
}

} // namespace platform::detail
