#include "Platform/XPC/XPCError.hpp"

#include <cstring>

namespace platform::xpc {

platform::NSErrorValue connectionError(std::int64_t code) {
    return platform::NSErrorValue(platform::NSCocoaErrorDomain, code,
                                  "Couldn\u2019t communicate with a helper application.");
}

XPCError::XPCError(Code code, std::string description) : code_(code), description_(std::move(description)) {}

XPCError XPCError::systemFailure(const std::string& what, int errorNumber) {
    // strerror's buffer is shared by every thread; the GNU strerror_r returns a pointer that may or may not be ours.
    char buffer[256];
    const char* text = ::strerror_r(errorNumber, buffer, sizeof buffer);
    return XPCError(Code::systemFailure, what + " failed: " + text);
}

XPCError XPCError::malformedMessage(std::string_view why) {
    return XPCError(Code::invalidMessage, "Malformed message: " + std::string(why));
}

XPCError XPCError::systemFailure(const std::string& what, const boost::system::error_code& error) {
    return systemFailure(what, error.value());
}

} // namespace platform::xpc
