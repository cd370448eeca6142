#pragma once
// Running coroutines from a test thread and collecting their outcomes, with a safety-net timeout.
#include "Platform/Runtime/Executor.hpp"
#include "Platform/Runtime/Task.hpp"
#include "Tests/Support/TaskOutcome.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <utility>

namespace platform::test {

inline constexpr auto safetyNet = std::chrono::seconds(5);

template <typename Outcome> bool isReady(const Outcome& outcome, std::chrono::milliseconds within = safetyNet) {
    return outcome.wait_for(within) == std::future_status::ready;
}

namespace detail {

// The body of a task whose outcome goes to `sender`. The error is handed over after its handler has ended, so the
// worker keeps no reference to it (see TaskOutcome).
template <typename T, typename MakeBody>
boost::asio::awaitable<void> deliverOutcome(typename TaskOutcome<T>::Sender sender, MakeBody makeBody) {
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await makeBody();
            sender.setValue();
        } else {
            sender.setValue(co_await makeBody());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        sender.setException(std::move(failure));
    }
}

} // namespace detail

// Starts `makeBody()` as a detached task on `executor`; the outcome gets its result or exception.
template <typename MakeBody> auto startTask(Executor executor, MakeBody makeBody) {
    using T = typename std::invoke_result_t<MakeBody&>::value_type;
    auto [outcome, sender] = TaskOutcome<T>::make();
    auto task = Task::detached(std::move(executor), [sender, makeBody = std::move(makeBody)]() mutable {
        return detail::deliverOutcome<T>(sender, std::move(makeBody));
    });
    return std::pair{task, std::move(outcome)};
}

// Runs `makeBody()` as a task on the global pool and gives its value, or rethrows what it threw; fails the test and
// throws when nothing came within `within`.
template <typename MakeBody> auto awaitTask(MakeBody makeBody, std::chrono::milliseconds within = safetyNet) {
    auto [task, outcome] = startTask(globalExecutor(), std::move(makeBody));
    if (!isReady(outcome, within)) {
        ADD_FAILURE() << "no outcome within the safety net";
        throw std::runtime_error("timed out");
    }
    return outcome.get();
}

// Runs `makeBody()` on `executor` outside any task.
template <typename MakeBody> auto spawn(Executor executor, MakeBody makeBody) {
    using T = typename std::invoke_result_t<MakeBody&>::value_type;
    auto [outcome, sender] = TaskOutcome<T>::make();
    boost::asio::co_spawn(std::move(executor), detail::deliverOutcome<T>(sender, std::move(makeBody)),
                          [](const std::exception_ptr&) {});
    return std::move(outcome);
}

// Awaits the coroutine that `makeBody()` returns on the global pool and gives its result; fails the test (by
// throwing) when it does not end within the safety net.
template <typename MakeBody> auto await(MakeBody makeBody, std::chrono::milliseconds within = safetyNet) {
    auto future = spawn(globalExecutor(), std::move(makeBody));
    if (!isReady(future, within)) {
        throw std::runtime_error("the operation did not end");
    }
    return future.get();
}

} // namespace platform::test
