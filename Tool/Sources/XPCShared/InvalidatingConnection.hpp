#pragma once
#include "Platform/XPC/Connection.hpp"

namespace xpcshared {

// Sole owner of a client connection of the module: when it goes, the connection goes with it. Its handlers are
// silenced before the connection is invalidated, so a connection let go of this way never reports its own end.
// Held by one XPCService wrapper and touched on XPCServiceActor; the destructor may run on any thread.
class InvalidatingConnection {
public:
    explicit InvalidatingConnection(platform::xpc::Connection connection) : connection_(std::move(connection)) {}
    InvalidatingConnection(const InvalidatingConnection&) = delete;
    InvalidatingConnection& operator=(const InvalidatingConnection&) = delete;
    ~InvalidatingConnection();

    const platform::xpc::Connection& connection() const noexcept { return connection_; }

private:
    platform::xpc::Connection connection_;
};

} // namespace xpcshared
