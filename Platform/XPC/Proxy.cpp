/*
 * Forwards a call to the shared ConnectionCore together with the proxy's shared error handler.
 */
#include "Platform/XPC/Proxy.hpp"

#include "Platform/XPC/ConnectionCore.hpp"

namespace platform::xpc {

void Proxy::call(std::string_view selector, const Arguments& arguments, ReplyHandler reply) const {
    connection_->call(selector, arguments, std::move(reply), errorHandler_);
}

} // namespace platform::xpc
