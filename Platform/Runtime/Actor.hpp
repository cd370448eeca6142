#pragma once
// Calling into an actor: a class that owns a Strand (see Executor.hpp) and runs each of its operations on it.
#include "Platform/Runtime/Executor.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/require.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/version.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform {
namespace detail {

template <typename R> struct ActorCall {
    static constexpr bool isAsync = false;
    using Result = R;
};
template <typename T> struct ActorCall<boost::asio::awaitable<T, Executor>> {
    static constexpr bool isAsync = true;
    using Result = T;
};

template <typename T> struct ActorOutcome {
    std::exception_ptr error;
    std::optional<T> value;
    T take() {
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*value);
    }
};
template <> struct ActorOutcome<void> {
    std::exception_ptr error;
    void take() {
        if (error) {
            std::rethrow_exception(error);
        }
    }
};

// Hands `function` to `executor` as the continuation of the handler running now. Both hops of an actor call are
// made at the very end of a handler (the caller is about to suspend; the operation has just finished), so on a pool
// thread the function runs on that same thread right after it, without waking another thread.
template <typename AnyExecutor, typename Function>
void postContinuation(const AnyExecutor& executor, Function&& function) {
    boost::asio::prefer(boost::asio::require(executor, boost::asio::execution::blocking.never),
                        boost::asio::execution::relationship.continuation)
        .execute(std::forward<Function>(function));
}

// Starts `function` on the actor's strand for a caller that is about to suspend. When the strand is idle and this
// thread runs the strand's own executor (or stands in for a thread of the global pool, see
// InlineResumption::StandIn), the function begins at once, here: the caller does nothing until it is
// resumed, so nothing of it runs meanwhile, and the strand is taken as a hop would take it (work queued on it while
// the function runs waits for it). Otherwise, and always when this thread is inside that strand already (a handler
// of the actor that started the caller's coroutine, which must end before another of its operations begins), it is
// queued on the strand as the continuation of the handler running now.
template <typename Function> void enterActor(const Strand& strand, Function&& function) {
    if (strand.running_in_this_thread()) {
        postContinuation(strand, std::forward<Function>(function));
        return;
    }
    boost::asio::prefer(strand, boost::asio::execution::blocking.possibly,
                        boost::asio::execution::relationship.continuation)
        .execute(std::forward<Function>(function));
}

// Resumes the awaiting caller with the outcome, on the caller's own executor.
template <typename T, typename Handler> void completeOnCaller(Handler& handler, ActorOutcome<T>& outcome) {
    const auto callerExecutor = boost::asio::get_associated_executor(handler);
    postContinuation(callerExecutor, [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
        std::move(handler)(std::move(outcome));
    });
}

template <typename T, typename Operation, typename Handler>
boost::asio::awaitable<void> runAsyncOperation(Operation operation, Handler handler) {
    ActorOutcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await operation();
        } else {
            outcome.value.emplace(co_await operation());
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    completeOnCaller<T>(handler, outcome);
    // co_spawn posts once more before its completion when the operation never suspended, so that the completion
    // cannot run inside the initiating call. Ours does nothing, and that extra post would wake another pool thread
    // for nothing: mark the coroutine as having switched context already.
#if BOOST_VERSION == 108100 // an Asio detail, checked on the one version this project builds with
    (co_await boost::asio::detail::awaitable_thread_has_context_switched{}) = true;
#endif
}

template <typename T, typename Operation, typename Handler> void runOperation(Operation& operation, Handler& handler) {
    ActorOutcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            operation();
        } else {
            outcome.value.emplace(operation());
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    completeOnCaller<T>(handler, outcome);
}

template <typename Operation> using ActorResult = typename ActorCall<std::invoke_result_t<Operation&>>::Result;

} // namespace detail

// Runs `operation` on the actor whose strand is `strand` and returns its result (or rethrows its exception) to the
// awaiting caller, which continues on its own executor, never inside the strand. `operation` is a callable returning
// boost::asio::awaitable<T> (an isolated async operation: while it is suspended the strand runs other work, so the
// actor's state must be consistent at each of its co_awaits) or a plain callable returning T or void. It is moved
// into the call and kept alive until it ends; so is the strand (a copy is a reference-counted handle), since the call
// starts only when it is awaited.
//
// The operation never sees the caller's task: it cannot be cancelled, so once begun it runs to its end.
//
// Cost: the operation begins at once on the caller's thread when the actor is idle and that thread runs the
// actor's executor (a task on the global pool calling an actor over it, also where the task runs inline on the
// thread that read its reply, see InlineResumption::StandIn; on Parlex's one thread, everything); the caller's
// executor then gets one queue hop back, posted as a continuation of the handler that ends with it. An actor
// busy elsewhere, or one over another executor, costs a hop onto its strand as well: from a task on the global pool
// both hops normally run on the same pool thread (no thread wake-up); from the main queue or another io_context each
// hop wakes the other side's thread (two wake-ups). A caller already running on this strand (an actor calling
// itself, outside any task) runs the operation directly, with no hop.
template <typename Operation>
boost::asio::awaitable<detail::ActorResult<Operation>> onActor(Strand strand, Operation operation) {
    using T = detail::ActorResult<Operation>;
    using Outcome = detail::ActorOutcome<T>;
    constexpr bool isAsync = detail::ActorCall<std::invoke_result_t<Operation&>>::isAsync;

    const auto caller = co_await boost::asio::this_coro::executor;
    if (const auto* callerStrand = caller.template target<Strand>(); callerStrand && *callerStrand == strand) {
        if constexpr (isAsync) {
            co_return co_await operation();
        } else {
            co_return operation();
        }
    }

    Outcome outcome = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(Outcome)>(
        [&strand, &operation](auto handler) {
            detail::enterActor(
                strand, [strand, operation = std::move(operation), handler = std::move(handler)]() mutable {
                    if constexpr (isAsync) {
                        // Spawned from inside the strand, the coroutine starts at once, on this thread.
                        boost::asio::co_spawn(strand,
                                              detail::runAsyncOperation<T>(std::move(operation), std::move(handler)),
                                              [](const std::exception_ptr&) noexcept {});
                    } else {
                        detail::runOperation<T>(operation, handler);
                    }
                });
        },
        boost::asio::use_awaitable);
    co_return outcome.take();
}

} // namespace platform
