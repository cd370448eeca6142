#pragma once
#include "Platform/XPC/Endpoint.hpp"

#include <boost/asio/awaitable.hpp>

namespace xpcshared {

// Whether the listener behind `endpoint` can still take connections: false once it is gone (its process ended or
// it was invalidated), true otherwise. Asks the kernel about the endpoint's socket; sends nothing, connects to
// nothing, so it leaves no connection behind and the listener sees no one. Does not throw; waits on no actor.
boost::asio::awaitable<bool> testXPCListenerEndpoint(platform::xpc::Endpoint endpoint);

} // namespace xpcshared
