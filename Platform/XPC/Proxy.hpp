#pragma once
#include "Platform/Runtime/Error.hpp"
#include "Platform/XPC/Value.hpp"

#include <functional>
#include <memory>
#include <string_view>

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
    void call(std::string_view selector, Arguments arguments, ReplyHandler reply) const;

private:
    friend class Connection;
    Proxy(std::shared_ptr<ConnectionCore> connection, std::shared_ptr<const ErrorHandler> errorHandler) noexcept
        : connection_(std::move(connection)), errorHandler_(std::move(errorHandler)) {}

    std::shared_ptr<ConnectionCore> connection_;
    std::shared_ptr<const ErrorHandler> errorHandler_;
};

} // namespace platform::xpc
