#pragma once
#include "Platform/Foundation/FileHandle.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Platform/XPC/Endpoint.hpp"
#include "Platform/XPC/ExportedObject.hpp"
#include "Platform/XPC/FlowLimits.hpp"
#include "Platform/XPC/FrameReader.hpp"
#include "Platform/XPC/Interface.hpp"
#include "Platform/XPC/OutgoingFrame.hpp"
#include "Platform/XPC/Proxy.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::xpc {

struct Message;

// The engine behind a Connection handle: one Unix stream socket to the peer, its frames, the calls waiting for a
// reply, and the events of XPC (interrupted, invalidated). Everything that reads the socket, and every handler, runs
// on the connection's own strand; sending is done by whichever thread sends (the caller of a proxy, the holder of a
// reply token), straight into the socket under the connection's mutex; only what a full socket did not take is
// written later, on the strand. While it holds a socket the engine keeps itself alive (its pending wait holds it), as
// XPC keeps a resumed connection until it is invalidated. Reading is paced: a turn reads a bounded amount before the
// connection goes to the back of its executor's queue, and reading pauses while the peer has too many calls unanswered
// or too many bytes queued for it (FlowLimits), and while the process refuses an unfinished frame more storage.
class ConnectionCore : public std::enable_shared_from_this<ConnectionCore> {
public:
    // Bytes waiting to be written beyond which the peer is taken to be flooding us without reading.
    static constexpr std::size_t maximumQueuedBytes = 2 * FrameReader::maximumMessageSize;

    static std::shared_ptr<ConnectionCore> toMachService(std::string serviceName, platform::Executor executor);
    static std::shared_ptr<ConnectionCore> toEndpoint(Endpoint endpoint, platform::Executor executor);
    // A connection a listener accepted; it reads nothing before resume().
    static std::shared_ptr<ConnectionCore> accepted(platform::FileHandle socket, std::int32_t processIdentifier,
                                                    std::uint32_t userIdentifier, platform::Executor executor);
    ~ConnectionCore();

    void setExportedInterface(Interface interface);
    void setExportedObject(std::shared_ptr<ExportedObject> object);
    void setRemoteObjectInterface(Interface interface);
    void setInvalidationHandler(std::function<void()> handler);
    void setInterruptionHandler(std::function<void()> handler);
    void resume();
    void invalidate();
    std::int32_t processIdentifier() const;
    std::uint32_t effectiveUserIdentifier() const;

    // Proxy::call.
    void call(std::string_view selector, Arguments arguments, ReplyHandler reply,
              std::shared_ptr<const ErrorHandler> errorHandler);
    // ReplyToken: answers call `id` of the socket `generation` (a reply to a call read from an older socket is
    // dropped).
    void sendReply(std::int64_t id, std::uint64_t generation, const Arguments& arguments);
    void sendFailure(std::int64_t id, std::uint64_t generation, std::int64_t code);

private:
    enum class Role : std::uint8_t { machService, endpoint, accepted };
    enum class State : std::uint8_t { suspended, idle, connecting, connected, invalidated };

    struct PendingCall {
        Interface interface; // keeps `method` alive
        const Method* method;
        ReplyHandler reply;
        std::shared_ptr<const ErrorHandler> errorHandler;
    };
    using PendingCalls = std::map<std::int64_t, PendingCall>;

    ConnectionCore(Role role, platform::Executor executor);

    // Any thread, mutex held.
    void enqueueLocked(OutgoingFrame frame);
    // Writes queued frames until the socket is full (false) or the queue is empty (true).
    bool writeQueueLocked();
    void flushLocked();
    void armWriteLocked();
    void waitWritableLocked(std::uint64_t generation);
    void failLater(std::shared_ptr<const ErrorHandler> errorHandler, std::int64_t code);

    // On the strand.
    void connect();
    void requestConnection(std::shared_ptr<std::pair<platform::FileHandle, platform::FileHandle>> pair);
    void established(platform::FileHandle socket);
    void waitReadable(std::uint64_t generation);
    void onReadable(std::uint64_t generation);
    // Reads again unless a read is already waiting or posted; after a pause.
    void kickReading(std::uint64_t generation);
    void postKick();
    void installReaderCallbacks();
    // Any thread, mutex held: whether the peer must be read no further for now.
    bool peerOverLimitsLocked() const noexcept;
    void resumeReadingLocked();
    bool deliver(IncomingFrame& frame, std::uint64_t generation);
    bool deliverCall(Message& message, std::uint64_t generation);
    void onWritable(std::uint64_t generation);
    void peerLost(std::uint64_t generation);
    // Invalidates the connection, unless it moved on to another socket than `generation`.
    void failConnection(std::optional<std::uint64_t> generation);
    void finishInvalidation();
    void closeSocketLocked();
    static void failAll(PendingCalls& calls, std::int64_t code);

    const Role role_;
    std::string serviceName_;
    std::optional<Endpoint> endpoint_;
    platform::Strand strand_;
    // Opened and closed only on the strand with the mutex held; read waits start on the strand, write waits under the
    // mutex on whichever thread found the socket full.
    boost::asio::posix::stream_descriptor socket_;
    std::optional<boost::asio::posix::stream_descriptor> requestWait_; // an endpoint that was full
    FrameReader reader_;                                               // strand only
    bool readScheduled_ = false; // strand only: a read wait or a posted read is outstanding
    std::atomic<std::int64_t> nextId_{1};

    mutable std::mutex mutex_;
    State state_ = State::suspended;
    bool invalidationFinished_ = false;
    int descriptor_ = -1;             // the socket's descriptor while connected, for senders
    std::uint64_t generation_ = 0;    // counts sockets, so events of an older one are ignored
    std::deque<OutgoingFrame> queue_; // frames not yet (fully) written
    std::size_t queueOffset_ = 0;     // bytes of the first frame written already
    std::size_t queuedBytes_ = 0;
    bool writeWaiting_ = false;
    std::size_t unanswered_ = 0; // calls of the peer read from this socket and not answered yet
    bool readPaused_ = false;    // reading stopped for the peer's limits; the next answer or write resumes it
    PendingCalls pending_;
    std::optional<Interface> exportedInterface_;
    std::optional<Interface> remoteInterface_;
    std::shared_ptr<ExportedObject> exportedObject_;
    std::function<void()> invalidationHandler_;
    std::function<void()> interruptionHandler_;
    std::int32_t processIdentifier_ = 0;
    std::uint32_t userIdentifier_ = static_cast<std::uint32_t>(-1);
};

} // namespace platform::xpc
