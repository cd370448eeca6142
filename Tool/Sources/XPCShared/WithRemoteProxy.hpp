#pragma once
// A remote call as one asynchronous operation: the call is sent on XPCServiceActor through a proxy whose error
// handler and whose reply block both end the same one-shot, and the caller waits for whichever comes first. Every
// client of this module calls through withRemoteProxy, each with the route that says how it finds its connection.
#include "Platform/Runtime/FirstEvent.hpp"
#include "Platform/XPC/Connection.hpp"
#include "Platform/XPC/Proxy.hpp"
#include "XPCShared/AutoFinishContinuation.hpp"
#include "XPCShared/XPCExtensionServiceError.hpp"
#include "XPCShared/XPCServiceActor.hpp"

#include <boost/asio/awaitable.hpp>

#include <concepts>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace xpcshared {

// A call that has been sent and not yet awaited. Made by startRemoteCall on XPCServiceActor; its result may be
// awaited anywhere, once. Owned by the one caller that awaits it.
template <typename T> class PendingRemoteCall {
public:
    explicit PendingRemoteCall(platform::FirstEvent<RemoteResult<T>> event) : event_(std::move(event)) {}

    // The first event of the call: the reply's value, the reply's error (an error of code -100 as a cancellation), or
    // the connection's error unchanged. When the call ends without any of these, or the awaiting task is cancelled
    // first, XPCExtensionServiceError::failedToCreateXPCConnection. Waiting happens on the caller's own executor,
    // so XPCServiceActor stays free meanwhile and the reply resumes the caller without passing through the actor.
    boost::asio::awaitable<T> result() && {
        auto value = co_await event_.wait();
        if (!value) {
            throw XPCExtensionServiceError::failedToCreateXPCConnection();
        }
        if constexpr (!std::is_void_v<T>) {
            co_return std::move(*value);
        }
    }

private:
    platform::FirstEvent<RemoteResult<T>> event_;
};

// On XPCServiceActor: makes the call's one-shot, asks the connection for a proxy whose error handler ends it with the
// connection's error (unchanged: the -100 rule is for replies only), and runs `body` with the proxy and the
// continuation. `body` sends exactly one message whose reply block ends the call through the continuation; it must
// not wait. Nothing escapes: what the body throws ends the call with that error.
template <typename T, typename Body>
requires std::invocable<Body&, const platform::xpc::Proxy&, AutoFinishContinuation<T>> PendingRemoteCall<T>
startRemoteCall(const platform::xpc::Connection& connection, Body& body) {
    auto [event, producer] = platform::FirstEvent<RemoteResult<T>>::make();
    // The error is handed over after the handler has ended, so that this thread holds no reference to it when the
    // reader may already be using it.
    std::exception_ptr failure;
    try {
        const platform::xpc::Proxy proxy = connection.remoteObjectProxyWithErrorHandler(
            [producer](const platform::NSErrorValue& error) { producer.fail(std::make_exception_ptr(error)); });
        body(proxy, AutoFinishContinuation<T>(producer));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        producer.fail(std::move(failure));
    }
    return PendingRemoteCall<T>(std::move(event));
}

// Where a client's next call goes, found on XPCServiceActor: the connection, and whoever owns it (kept until the
// call has ended, so that replacing or dropping the owner meanwhile does not tear the call's connection down).
struct RemoteTarget {
    platform::xpc::Connection connection;
    std::shared_ptr<const void> owner;
};

// How one client reaches its peer: `target()` runs on XPCServiceActor and gives the connection of the next call (as
// a RemoteTarget, or an awaitable of one when finding it means asking someone); what it throws reaches the caller
// unchanged. `failure(error)` is what the caller sees of an error that ended a call that was sent.
template <typename R>
concept RemoteRoute = requires(R& route, std::exception_ptr error) {
    route.target();
    { route.failure(error) } -> std::same_as<std::exception_ptr>;
};

namespace detail {
template <typename T> struct IsAwaitable : std::false_type {};
template <typename T, typename E> struct IsAwaitable<boost::asio::awaitable<T, E>> : std::true_type {};

template <typename T> struct SentCall {
    std::shared_ptr<const void> owner;
    PendingRemoteCall<T> call;
};

// On XPCServiceActor: finds the target and sends; one visit to the actor, whose reply then resumes the caller
// directly. (Lambdas are named before a co_await takes them: GCC 12 destroys a lambda temporary of a co_await
// expression twice.)
template <typename T, typename Route, typename Body>
boost::asio::awaitable<SentCall<T>> send(Route& route, Body& body) {
    if constexpr (IsAwaitable<decltype(route.target())>::value) {
        auto findAndSend = [&route, &body]() -> boost::asio::awaitable<SentCall<T>> {
            RemoteTarget target = co_await route.target();
            co_return SentCall<T>{std::move(target.owner), startRemoteCall<T>(target.connection, body)};
        };
        co_return co_await XPCServiceActor::run(std::move(findAndSend));
    } else {
        auto findAndSend = [&route, &body] {
            RemoteTarget target = route.target();
            return SentCall<T>{std::move(target.owner), startRemoteCall<T>(target.connection, body)};
        };
        co_return co_await XPCServiceActor::run(std::move(findAndSend));
    }
}

// A given connection, its call's errors unchanged.
struct ConnectionRoute {
    platform::xpc::Connection connection;
    RemoteTarget target() const { return {connection, nullptr}; }
    static std::exception_ptr failure(std::exception_ptr error) noexcept { return error; }
};
} // namespace detail

// The one path of every remote call of this module: finds the connection through `route` and sends the call's one
// message from `body` (see startRemoteCall), both on XPCServiceActor; then waits on the caller's own executor and
// returns what the reply delivered, or throws what ended the call as the route reports it (see
// PendingRemoteCall::result for what ends a call).
template <typename T, RemoteRoute Route, typename Body>
requires std::invocable<Body&, const platform::xpc::Proxy&, AutoFinishContinuation<T>> boost::asio::awaitable<T>
withRemoteProxy(Route route, Body body) {
    detail::SentCall<T> sent = co_await detail::send<T>(route, body);
    try {
        co_return co_await std::move(sent.call).result();
    } catch (...) {
        std::rethrow_exception(route.failure(std::current_exception()));
    }
}

// The same on a connection given, with the call's errors unchanged.
template <typename T, typename Body>
requires std::invocable<Body&, const platform::xpc::Proxy&, AutoFinishContinuation<T>> boost::asio::awaitable<T>
withRemoteProxy(platform::xpc::Connection connection, Body body) {
    // Named: GCC 12 destroys some temporaries of a co_await expression twice.
    detail::ConnectionRoute route{std::move(connection)};
    co_return co_await withRemoteProxy<T>(std::move(route), std::move(body));
}

// Ends the call with what `finish` makes of the reply's values, or with what it throws. The error is handed over
// after the handler has ended: the caller may be using it at once, and this thread must hold no reference to it then.
template <typename T, typename Finish, typename... Values>
void finishWith(const AutoFinishContinuation<T>& continuation, const Finish& finish, Values&&... values) {
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            finish(std::forward<Values>(values)...);
            continuation.finishReturning();
        } else {
            continuation.finishReturning(finish(std::forward<Values>(values)...));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        continuation.finishThrowing(std::move(failure));
    }
}

// The body of a call of the typed method M (see startRemoteCall): sends M with `arguments` and ends the call with
// what `finish` makes of the typed values of M's reply block (see finishWith).
template <typename M, typename T, typename Finish> auto typedCall(typename M::Arguments arguments, Finish finish) {
    return [arguments = std::move(arguments), finish = std::move(finish)](const platform::xpc::Proxy& proxy,
                                                                          AutoFinishContinuation<T> continuation) {
        proxy.call<M>(arguments, [continuation, finish](auto&&... values) {
            finishWith(continuation, finish, std::forward<decltype(values)>(values)...);
        });
    };
}

// A reply that carries nothing ends the call with nothing.
constexpr auto emptyReply = [] {};

} // namespace xpcshared
