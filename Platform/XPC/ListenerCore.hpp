#pragma once
#include "Platform/Foundation/FileHandle.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Platform/Runtime/ThreadSafety.hpp"
#include "Platform/XPC/Endpoint.hpp"
#include "Platform/XPC/ListenerDelegate.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::xpc {

// The engine behind a Listener handle: the listening socket of a named service with the lock that owns the name, the
// socket its endpoints send connection requests to, and the hand-over of each checked peer to the delegate. Waiting
// and accepting run on the listener's strand; the sockets are opened and closed under its mutex, so invalidate() takes
// effect at once from any thread. Every field but the constant ones is guarded by the mutex, waits started on the
// strand too: the strand alone guards nothing here. While resumed it keeps itself alive (its pending waits hold it).
class ListenerCore : public std::enable_shared_from_this<ListenerCore> {
public:
    static std::shared_ptr<ListenerCore> machService(std::string serviceName, platform::Executor executor);
    static std::shared_ptr<ListenerCore> anonymous(platform::Executor executor);

    void setDelegate(std::weak_ptr<ListenerDelegate> delegate) QUILLON_EXCLUDES(mutex_);
    Endpoint endpoint() QUILLON_EXCLUDES(mutex_);
    void resume() QUILLON_EXCLUDES(mutex_);
    void invalidate() QUILLON_EXCLUDES(mutex_);

private:
    enum class State : std::uint8_t { suspended, resumed, invalidated };

    ListenerCore(std::optional<std::string> serviceName, platform::Executor executor);
    void takeNameLocked() QUILLON_REQUIRES(mutex_);
    void makeEndpointLocked() QUILLON_REQUIRES(mutex_);
    // Whether the process could take a descriptor for one more connection and still have a reserve of free ones.
    static bool canSpareDescriptor();

    // On the strand.
    void waitForConnections() QUILLON_EXCLUDES(mutex_);
    void acceptConnections() QUILLON_EXCLUDES(mutex_);
    void waitForRequests() QUILLON_EXCLUDES(mutex_);
    void takeRequests() QUILLON_EXCLUDES(mutex_);
    void offer(platform::FileHandle socket) QUILLON_EXCLUDES(mutex_);
    // Runs `next` after a rest that lets descriptors free up.
    void pauseThen(void (ListenerCore::*next)()) QUILLON_EXCLUDES(mutex_);

    const std::optional<std::string> serviceName_;
    platform::Executor executor_;
    platform::Strand strand_;

    platform::Mutex mutex_;
    State state_ QUILLON_GUARDED_BY(mutex_) = State::suspended;
    std::weak_ptr<ListenerDelegate> delegate_ QUILLON_GUARDED_BY(mutex_);
    // The named service's listening socket.
    boost::asio::posix::stream_descriptor acceptor_ QUILLON_GUARDED_BY(mutex_);
    // The end of the endpoint socket this listener reads.
    boost::asio::posix::stream_descriptor requests_ QUILLON_GUARDED_BY(mutex_);
    std::optional<Endpoint> endpoint_ QUILLON_GUARDED_BY(mutex_);
    platform::FileHandle lock_ QUILLON_GUARDED_BY(mutex_); // held while the name (and so its socket path) is ours
    std::string socketPath_ QUILLON_GUARDED_BY(mutex_);
    // Waits out a lack of descriptors before accepting again.
    boost::asio::steady_timer pause_ QUILLON_GUARDED_BY(mutex_);
    std::vector<void (ListenerCore::*)()> pausedWaits_ QUILLON_GUARDED_BY(mutex_);
};

} // namespace platform::xpc
