#include "XPCShared/TestXPCListenerEndpoint.hpp"

namespace xpcshared {

boost::asio::awaitable<bool> testXPCListenerEndpoint(platform::xpc::Endpoint endpoint) {
    // A connection that is never resumed would tell nothing about the listener; the endpoint's own socket does.
    try {
        co_return endpoint.isListenerAlive();
    } catch (...) {
        co_return false;
    }
}

} // namespace xpcshared
