#pragma once
#include "Platform/Foundation/FileHandle.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Platform/Runtime/ThreadSafety.hpp"
#include "Platform/XPC/Endpoint.hpp"
#include "Platform/XPC/SocketCalls.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace platform::xpc {

// Makes the socket of a client connection: to a named service's socket path, or through an endpoint, by sending one
// end of a fresh socket pair to its listener and waiting while the endpoint is full. Owned by one ConnectionCore and
// run only on its strand: every public member asserts that role, and the state below is guarded by it.
class Connector {
public:
    struct Connected {
        platform::FileHandle socket; // none when the peer cannot be reached
        std::optional<SocketCalls::Credentials> credentials;
    };
    // Asked, on the strand, before each step: whether the connection still wants a socket.
    using StillWanted = std::function<bool()>;
    // Called once per connect(), on the strand, unless the connection stopped wanting the socket meanwhile.
    using Done = std::function<void(Connected)>;

    static Connector toMachService(std::string serviceName, const platform::Strand& strand, StillWanted stillWanted,
                                   Done done);
    static Connector toEndpoint(Endpoint endpoint, const platform::Strand& strand, StillWanted stillWanted, Done done);

    Connector(Connector&&) = default;

    // `keepAlive` is held by a wait for the endpoint, so that the owner outlives it.
    void connect(std::shared_ptr<void> keepAlive);
    // Gives up a wait for the endpoint.
    void cancel();

private:
    using SocketPair = std::pair<platform::FileHandle, platform::FileHandle>;

    Connector(std::string serviceName, std::optional<Endpoint> endpoint, const platform::Strand& strand,
              StillWanted stillWanted, Done done);
    void connectToService() QUILLON_REQUIRES(role_);
    void requestConnection(std::shared_ptr<SocketPair> pair, std::shared_ptr<void> keepAlive) QUILLON_REQUIRES(role_);
    void closeRequestWait() QUILLON_REQUIRES(role_);
    void fail() QUILLON_REQUIRES(role_);

    const std::string serviceName_;
    const std::optional<Endpoint> endpoint_;
    const platform::Strand& strand_;
    platform::StrandRole role_;
    StillWanted stillWanted_;
    Done done_;
    // A copy of the endpoint's descriptor to wait on while the endpoint is full.
    std::optional<boost::asio::posix::stream_descriptor> requestWait_ QUILLON_GUARDED_BY(role_);
};

} // namespace platform::xpc
