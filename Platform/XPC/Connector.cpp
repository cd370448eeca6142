#include "Platform/XPC/Connector.hpp"

#include "Platform/Runtime/Error.hpp"
#include "Platform/XPC/ServiceDirectory.hpp"

namespace platform::xpc {

Connector::Connector(std::string serviceName, std::optional<Endpoint> endpoint, const platform::Strand& strand,
                     StillWanted stillWanted, Done done)
    : serviceName_(std::move(serviceName)), endpoint_(std::move(endpoint)), strand_(strand), role_(strand),
      stillWanted_(std::move(stillWanted)), done_(std::move(done)) {}

Connector Connector::toMachService(std::string serviceName, const platform::Strand& strand, StillWanted stillWanted,
                                   Done done) {
    return Connector(std::move(serviceName), std::nullopt, strand, std::move(stillWanted), std::move(done));
}

Connector Connector::toEndpoint(Endpoint endpoint, const platform::Strand& strand, StillWanted stillWanted, Done done) {
    return Connector({}, std::move(endpoint), strand, std::move(stillWanted), std::move(done));
}

void Connector::connect(std::shared_ptr<void> keepAlive) {
    role_.assertOnStrand();
    if (!stillWanted_()) {
        return;
    }
    if (!endpoint_) {
        connectToService();
        return;
    }
    // Through an endpoint, the client makes the pair, so the credentials the listener reads are the client's.
    auto ends = SocketCalls::socketPair(SocketCalls::stream);
    if (!ends) {
        fail();
        return;
    }
    requestConnection(std::make_shared<SocketPair>(std::move(*ends)), std::move(keepAlive));
}

void Connector::cancel() {
    role_.assertOnStrand();
    closeRequestWait();
}

void Connector::connectToService() {
    platform::FileHandle socket;
    try {
        const std::string path = ServiceDirectory::socketPath(ServiceDirectory::prepare(false), serviceName_);
        if (auto connected = SocketCalls::connect(path)) {
            socket = std::move(*connected);
        }
    } catch (const platform::Error&) {
        // A name that cannot be a socket, or a folder another user could have planted: nothing to reach.
    }
    if (!socket) {
        fail();
        return;
    }
    auto credentials = SocketCalls::peerCredentials(socket.descriptor());
    done_(Connected{std::move(socket), credentials ? std::optional(*credentials) : std::nullopt});
}

void Connector::requestConnection(std::shared_ptr<SocketPair> pair, std::shared_ptr<void> keepAlive) {
    if (!stillWanted_()) {
        return;
    }
    const auto sent = SocketCalls::sendDescriptor(endpoint_->nativeHandle(), pair->second.descriptor());
    if (!sent && SocketCalls::wouldBlock(sent.error())) {
        // The endpoint's socket is full of requests the listener has not taken yet: wait until it has room. The wait
        // is on a copy of the descriptor, since other connections may wait on the same endpoint.
        if (!requestWait_) {
            auto copy = SocketCalls::duplicate(endpoint_->nativeHandle());
            boost::system::error_code error = copy ? boost::system::error_code() : copy.error();
            if (copy) {
                requestWait_.emplace(strand_);
                requestWait_->assign(copy->descriptor(), error);
            }
            if (error) {
                requestWait_.reset();
                fail();
                return;
            }
            copy->release();
        }
        requestWait_->async_wait(
            boost::asio::posix::stream_descriptor::wait_write,
            [this, pair, keepAlive = std::move(keepAlive)](const boost::system::error_code& error) mutable {
                role_.assertOnStrand();
                if (!error) {
                    requestConnection(std::move(pair), std::move(keepAlive));
                }
            });
        return;
    }
    closeRequestWait();
    if (!sent) {
        fail(); // the listener is gone
        return;
    }
    pair->second.reset(); // the listener holds its own copy now
    // We made the pair ourselves, so its credentials are ours; the endpoint's socket pair was made by the listener's
    // process, whose credentials it carries wherever the endpoint has travelled.
    auto credentials = SocketCalls::peerCredentials(endpoint_->nativeHandle());
    done_(Connected{std::move(pair->first), credentials ? std::optional(*credentials) : std::nullopt});
}

void Connector::closeRequestWait() {
    if (requestWait_) {
        boost::system::error_code ignored;
        requestWait_->close(ignored);
        requestWait_.reset();
    }
}

void Connector::fail() {
    done_(Connected{});
}

} // namespace platform::xpc
