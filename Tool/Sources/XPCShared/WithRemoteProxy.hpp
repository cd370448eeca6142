#pragma once
// A remote call as one asynchronous operation: the call is sent on XPCServiceActor through a proxy whose error
// handler and whose reply block both end the same one-shot, and the caller waits for whichever comes first.
#include "Platform/Runtime/FirstEvent.hpp"
#include "Platform/XPC/Connection.hpp"
#include "Platform/XPC/Proxy.hpp"
#include "XPCShared/AutoFinishContinuation.hpp"
#include "XPCShared/XPCExtensionServiceError.hpp"
#include "XPCShared/XPCServiceActor.hpp"

#include <boost/asio/awaitable.hpp>

#include <concepts>
#include <exception>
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

// Makes one remote call on `connection` (see startRemoteCall for what `body` does) and returns what its reply
// delivered, or throws what ended it (see PendingRemoteCall::result). The sending runs on XPCServiceActor; the
// caller continues on its own executor.
template <typename T, typename Body>
requires std::invocable<Body&, const platform::xpc::Proxy&, AutoFinishContinuation<T>> boost::asio::awaitable<T>
withRemoteProxy(platform::xpc::Connection connection, Body body) {
    auto pending = co_await XPCServiceActor::run([&connection, &body] { return startRemoteCall<T>(connection, body); });
    co_return co_await std::move(pending).result();
}

} // namespace xpcshared
