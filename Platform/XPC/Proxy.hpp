#pragma once
#include "Platform/Runtime/Error.hpp"
#include "Platform/XPC/Value.hpp"
#include "Platform/XPC/WireType.hpp"

#include <concepts>
#include <functional>
#include <memory>
#include <string_view>
#include <tuple>
#include <utility>

namespace platform::xpc {

class ConnectionCore;

// Receives the connection error of a call that will not be answered (NSCocoaErrorDomain 4097, 4099 or 4101).
using ErrorHandler = std::function<void(const platform::NSErrorValue&)>;
// Receives the values the remote reply block was called with, checked against the method's reply kinds.
using ReplyHandler = std::function<void(Arguments)>;

// The remote object proxy of a connection (remoteObjectProxyWithErrorHandler): sends calls of the connection's remote
// object interface. For every call exactly one of its reply handler or the proxy's error handler runs, once, on the
// connection's strand. A handle: copies share the connection and the error handler; any thread may call.
class Proxy {
public:
    // Sends the call. Throws XPCError (invalidMessage), and runs neither handler, when the connection has no remote
    // object interface, the selector is not in it or the arguments do not match its kinds.
    void call(std::string_view selector, const Arguments& arguments, ReplyHandler reply) const;

    // The call of a typed method (TypedMethod): its arguments encoded by their types, and `reply` called with the
    // typed values of the reply block. The same errors as the call above; the reply's values have been checked
    // against the method's kinds before they are decoded.
    template <typename M, typename Block>
    requires std::copy_constructible<Block>
    void call(typename M::Arguments arguments, Block reply) const {
        call(M::selector, WireTuple<typename M::Arguments>::encode(std::move(arguments)),
             [reply = std::move(reply)](Arguments values) mutable {
                 std::apply(reply, WireTuple<typename M::Reply>::decode(values));
             });
    }

private:
    friend class Connection;
    Proxy(std::shared_ptr<ConnectionCore> connection, std::shared_ptr<const ErrorHandler> errorHandler) noexcept
        : connection_(std::move(connection)), errorHandler_(std::move(errorHandler)) {}

    std::shared_ptr<ConnectionCore> connection_;
    std::shared_ptr<const ErrorHandler> errorHandler_;
};

} // namespace platform::xpc
