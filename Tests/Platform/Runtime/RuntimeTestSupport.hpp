#pragma once
// Running coroutines from a test thread and collecting their results through futures, with a safety-net timeout.
#include "Platform/Runtime/Executor.hpp"
#include "Platform/Runtime/Task.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <utility>

namespace platform::test {

inline constexpr auto safetyNet = std::chrono::seconds(5);

template <typename T>
bool isReady(const std::future<T>& future, std::chrono::milliseconds within = safetyNet) {
    return future.wait_for(within) == std::future_status::ready;
}

// Starts `makeBody()` as a detached task on `executor`; the future gets its result or exception.
template <typename MakeBody>
auto startTask(Executor executor, MakeBody makeBody) {
    using T = typename std::invoke_result_t<MakeBody&>::value_type;
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    auto task = Task::detached(std::move(executor), [promise, makeBody = std::move(makeBody)]() mutable
                                   -> boost::asio::awaitable<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await makeBody();
                promise->set_value();
            } else {
                promise->set_value(co_await makeBody());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return std::pair{task, std::move(future)};
}

// Runs `makeBody()` on `executor` outside any task.
template <typename MakeBody>
auto spawn(Executor executor, MakeBody makeBody) {
    using T = typename std::invoke_result_t<MakeBody&>::value_type;
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    boost::asio::co_spawn(
        std::move(executor),
        [promise, makeBody = std::move(makeBody)]() mutable -> boost::asio::awaitable<void> {
            try {
                if constexpr (std::is_void_v<T>) {
                    co_await makeBody();
                    promise->set_value();
                } else {
                    promise->set_value(co_await makeBody());
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        },
        [](const std::exception_ptr&) {});
    return future;
}

// Awaits the coroutine that `makeBody()` returns on the global pool and gives its result; fails the test (by
// throwing) when it does not end within the safety net.
template <typename MakeBody>
auto await(MakeBody makeBody, std::chrono::milliseconds within = safetyNet) {
    auto future = spawn(globalExecutor(), std::move(makeBody));
    if (!isReady(future, within)) {
        throw std::runtime_error("the operation did not end");
    }
    return future.get();
}

} // namespace platform::test
