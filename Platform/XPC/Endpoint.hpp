#pragma once
#include "Platform/Foundation/FileHandle.hpp"

#include <cstdint>
#include <memory>

namespace platform::xpc {

// NSXPCListenerEndpoint: the address of one listener, which can travel inside messages (as a descriptor) to any
// process of the same user, and on from there. It holds a descriptor of the listener's endpoint socket; copies share
// it, and it is closed when the last copy goes. Immutable, so any thread may use it.
class Endpoint {
public:
    // Takes over a descriptor of an endpoint socket (a SOCK_SEQPACKET end whose peer the listener reads). Used by
    // the transport for sockets it made or received.
    static Endpoint adopt(platform::FileHandle descriptor);

    // True while the listener can still take connections: its end of the socket is open. Asks the kernel without
    // sending anything.
    bool isListenerAlive() const;

    // The descriptor, for the transport (sending it on, connecting through it). Owned by the endpoint.
    int nativeHandle() const noexcept;

    // Two endpoints are equal when they reach the same listener, however many processes they travelled through.
    friend bool operator==(const Endpoint& a, const Endpoint& b) noexcept;

private:
    struct Handle;
    explicit Endpoint(std::shared_ptr<const Handle> handle) noexcept : handle_(std::move(handle)) {}
    std::shared_ptr<const Handle> handle_;
};

} // namespace platform::xpc
