#pragma once
// Running a coroutine as the product's clients run their calls: in a detached task on the global pool, with the
// benchmark thread waiting for its result.
#include "Platform/Runtime/Executor.hpp"
#include "Platform/Runtime/Task.hpp"

#include <boost/asio/awaitable.hpp>

#include <exception>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace benchsupport {

// Starts `makeBody()` in a new task on the global pool and blocks until it has ended; returns its value or rethrows
// its exception. The benchmark thread sleeps meanwhile, so a call timed inside the body does not include starting
// the task or waking this thread.
template <typename MakeBody> auto runTask(MakeBody makeBody) {
    using T = typename std::invoke_result_t<MakeBody&>::value_type;
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    platform::Task::detached(platform::globalExecutor(),
                             [promise, makeBody = std::move(makeBody)]() mutable -> boost::asio::awaitable<void> {
                                 try {
                                     promise->set_value(co_await makeBody());
                                 } catch (...) {
                                     promise->set_exception(std::current_exception());
                                 }
                             });
    return future.get();
}

} // namespace benchsupport
