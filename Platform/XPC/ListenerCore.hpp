#pragma once
#include "Platform/Foundation/FileHandle.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Platform/XPC/Endpoint.hpp"
#include "Platform/XPC/ListenerDelegate.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::xpc {

// The engine behind a Listener handle: the listening socket of a named service with the lock that owns the name, the
// socket its endpoints send connection requests to, and the hand-over of each checked peer to the delegate. Waiting
// and accepting run on the listener's strand; the sockets are opened and closed under its mutex, so invalidate() takes
// effect at once from any thread. While resumed it keeps itself alive (its pending waits hold it).
class ListenerCore : public std::enable_shared_from_this<ListenerCore> {
public:
    static std::shared_ptr<ListenerCore> machService(std::string serviceName, platform::Executor executor);
    static std::shared_ptr<ListenerCore> anonymous(platform::Executor executor);

    void setDelegate(std::weak_ptr<ListenerDelegate> delegate);
    Endpoint endpoint();
    void resume();
    void invalidate();

private:
    enum class State : std::uint8_t { suspended, resumed, invalidated };

    ListenerCore(std::optional<std::string> serviceName, platform::Executor executor);
    void takeNameLocked();
    void makeEndpointLocked();
    // Whether the process could take a descriptor for one more connection and still have a reserve of free ones.
    static bool canSpareDescriptor();

    // On the strand.
    void waitForConnections();
    void acceptConnections();
    void waitForRequests();
    void takeRequests();
    void offer(platform::FileHandle socket);
    // Runs `next` after a rest that lets descriptors free up.
    void pauseThen(void (ListenerCore::*next)());

    const std::optional<std::string> serviceName_;
    platform::Executor executor_;
    platform::Strand strand_;

    std::mutex mutex_;
    State state_ = State::suspended;
    std::weak_ptr<ListenerDelegate> delegate_;
    boost::asio::posix::stream_descriptor acceptor_; // the named service's listening socket
    boost::asio::posix::stream_descriptor requests_; // the end of the endpoint socket this listener reads
    std::optional<Endpoint> endpoint_;
    platform::FileHandle lock_; // held while the name (and so its socket path) is ours
    std::string socketPath_;
    boost::asio::steady_timer pause_; // waits out a lack of descriptors before accepting again
    std::vector<void (ListenerCore::*)()> pausedWaits_;
};

} // namespace platform::xpc
