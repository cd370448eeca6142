#pragma once
#include "Platform/XPC/Connection.hpp"

namespace platform::xpc {

class Listener;

// NSXPCListenerDelegate: decides on each new connection of a listener. The listener holds it without owning it.
class ListenerDelegate {
public:
    virtual ~ListenerDelegate() = default;
    // Called on the listener's strand for a connection whose peer passed the check of its user. To accept, set the
    // connection's exported interface and object, resume it and return true; a refused connection is invalidated.
    virtual bool shouldAcceptNewConnection(const Listener& listener, const Connection& newConnection) = 0;
};

} // namespace platform::xpc
