#pragma once
// Running a client's calls from a test thread: each call's coroutine as a task on the global pool, its outcome
// collected with a safety-net timeout. Shared by the tests of the connection wrapper, the Parlex client and the
// extension service client.
#include "Platform/Runtime/Executor.hpp"
#include "Platform/Runtime/Task.hpp"
#include "Tests/Platform/Runtime/RuntimeTestSupport.hpp"

#include <boost/asio/awaitable.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <utility>

namespace xpcshared::testing {

inline constexpr std::chrono::seconds safetyNet{5};

// Runs `make()` as a task on the global pool; its outcome arrives through the returned outcome. `handle`, when given,
// receives the task so that the test can cancel it.
template <typename T>
platform::test::TaskOutcome<T> spawn(std::function<boost::asio::awaitable<T>()> make,
                                     platform::Task* handle = nullptr) {
    auto [task, outcome] = platform::test::startTask(platform::globalExecutor(), std::move(make));
    if (handle != nullptr) {
        *handle = task;
    }
    return std::move(outcome);
}

// The value, or rethrows; fails the test and throws when nothing came within the safety net.
template <typename T> T await(platform::test::TaskOutcome<T>& future) {
    if (future.wait_for(safetyNet) != std::future_status::ready) {
        ADD_FAILURE() << "no outcome within the safety net";
        throw std::runtime_error("timed out");
    }
    return future.get();
}

template <typename T> T run(std::function<boost::asio::awaitable<T>()> make) {
    auto future = spawn<T>(std::move(make));
    return await(future);
}

// The error of type E that `failure` holds: nothing when it holds none, a test failure (and nothing) when it holds
// something else.
template <typename E> std::optional<E> errorAs(const std::exception_ptr& failure) {
    if (!failure) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const E& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "failed with another error: " << other.what();
    } catch (...) {
        ADD_FAILURE() << "failed with something that is not an exception";
    }
    return std::nullopt;
}

} // namespace xpcshared::testing
