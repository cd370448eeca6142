#pragma once
// Errors of the XPC layer: the three connection errors that reach proxies' error handlers (NSCocoaErrorDomain, as
// XPC reports them), and XPCError for what the layer refuses to do locally (a service name it cannot own, a message
// that does not fit its interface).
#include "Platform/Runtime/Error.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::xpc {

// The codes of the connection errors, in NSCocoaErrorDomain.
inline constexpr std::int64_t NSXPCConnectionInterrupted = 4097;
inline constexpr std::int64_t NSXPCConnectionInvalid = 4099;
inline constexpr std::int64_t NSXPCConnectionReplyInvalid = 4101;

// The connection error of that code, with the one description that XPC gives all three.
platform::NSErrorValue connectionError(std::int64_t code);

// A local refusal of the layer. Thrown by Listener::resume() when the listener cannot own its name, and by
// Proxy::call() and ReplyToken::reply() for arguments that do not match the interface (a programming error: the
// interface is known at compile time on both sides).
class XPCError : public platform::Error {
public:
    enum class Code : std::int64_t {
        serviceNameInUse = 1,       // another live process holds the name's lock
        invalidServiceName = 2,     // empty, ".", "..", holds '/', or too long for a socket address
        unsafeServiceDirectory = 3, // the folder of service sockets is not a 0700 folder of this user
        systemFailure = 4,          // a system call failed (the description names it and errno's text)
        invalidMessage = 5,         // unknown selector, wrong argument kinds, malformed frame
    };

    XPCError(Code code, std::string description);

    std::string domain() const override { return "platform.xpc"; }
    std::int64_t code() const override { return static_cast<std::int64_t>(code_); }
    std::string localizedDescription() const override { return description_; }
    Code errorCode() const noexcept { return code_; }

    // "<what> failed: <strerror(errno)>" for a failed system call.
    static XPCError systemFailure(const std::string& what, int errorNumber);
    static XPCError systemFailure(const std::string& what, const boost::system::error_code& error);
    // "Malformed message: <why>" (invalidMessage) for a peer that does not speak the protocol: a bad frame, a
    // malformed message, an answer to no call.
    static XPCError malformedMessage(std::string_view why);

private:
    Code code_;
    std::string description_;
};

} // namespace platform::xpc
