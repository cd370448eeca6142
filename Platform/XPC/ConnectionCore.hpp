#pragma once
#include "Platform/Foundation/FileHandle.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Platform/Runtime/ThreadSafety.hpp"
#include "Platform/XPC/ConnectionReader.hpp"
#include "Platform/XPC/Connector.hpp"
#include "Platform/XPC/Endpoint.hpp"
#include "Platform/XPC/ExportedObject.hpp"
#include "Platform/XPC/FlowLimits.hpp"
#include "Platform/XPC/FrameReader.hpp"
#include "Platform/XPC/Interface.hpp"
#include "Platform/XPC/OutgoingFrame.hpp"
#include "Platform/XPC/OutgoingQueue.hpp"
#include "Platform/XPC/Proxy.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::xpc {

struct Message;

// The engine behind a Connection handle: one Unix stream socket to the peer, the calls waiting for a reply, and the
// events of XPC (interrupted, invalidated). Its halves are types of their own: the Connector makes the socket, the
// ConnectionReader reads it in turns, the OutgoingQueue holds what the socket has not taken yet; this class keeps the
// state that ties them together. Everything that reads the socket, and every handler, runs on the connection's own
// strand (the `onStrand_` role, asserted where a handler starts); sending is done by whichever thread sends (the
// caller of a proxy, the holder of a reply token), straight into the socket under the connection's mutex; only what
// a full socket did not take is written later, on the strand. Each field states its guard. While it holds a socket
// the engine keeps itself alive (its pending wait holds it), as XPC keeps a resumed connection until it is
// invalidated. Reading is paced: a turn reads a bounded amount before the connection goes to the back of its
// executor's queue, and reading pauses while the peer has too many calls unanswered or too many bytes queued for it
// (FlowLimits), and while the process refuses an unfinished frame more storage.
class ConnectionCore : public std::enable_shared_from_this<ConnectionCore> {
public:
    // Bytes waiting to be written beyond which the peer is taken to be flooding us without reading.
    static constexpr std::size_t maximumQueuedBytes = 2 * FrameReader::maximumMessageSize;

    static std::shared_ptr<ConnectionCore> toMachService(std::string serviceName, const platform::Executor& executor);
    static std::shared_ptr<ConnectionCore> toEndpoint(Endpoint endpoint, const platform::Executor& executor);
    // A connection a listener accepted; it reads nothing before resume().
    static std::shared_ptr<ConnectionCore> accepted(platform::FileHandle socket, std::int32_t processIdentifier,
                                                    std::uint32_t userIdentifier, const platform::Executor& executor);
    ~ConnectionCore();

    void setExportedInterface(Interface interface) QUILLON_EXCLUDES(mutex_);
    void setExportedObject(std::shared_ptr<ExportedObject> object) QUILLON_EXCLUDES(mutex_);
    void setRemoteObjectInterface(Interface interface) QUILLON_EXCLUDES(mutex_);
    void setInvalidationHandler(std::function<void()> handler) QUILLON_EXCLUDES(mutex_);
    void setInterruptionHandler(std::function<void()> handler) QUILLON_EXCLUDES(mutex_);
    void resume() QUILLON_EXCLUDES(mutex_);
    void invalidate() QUILLON_EXCLUDES(mutex_);
    std::int32_t processIdentifier() const QUILLON_EXCLUDES(mutex_);
    std::uint32_t effectiveUserIdentifier() const QUILLON_EXCLUDES(mutex_);

    // Proxy::call.
    void call(std::string_view selector, const Arguments& arguments, ReplyHandler reply,
              std::shared_ptr<const ErrorHandler> errorHandler) QUILLON_EXCLUDES(mutex_);
    // ReplyToken: answers call `id` of the socket `generation` (a reply to a call read from an older socket is
    // dropped).
    void sendReply(std::int64_t id, std::uint64_t generation, const Arguments& arguments) QUILLON_EXCLUDES(mutex_);
    void sendFailure(std::int64_t id, std::uint64_t generation, std::int64_t code) QUILLON_EXCLUDES(mutex_);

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
    class ReadTurn;

    ConnectionCore(Role role, const platform::Executor& executor, std::string serviceName,
                   std::optional<Endpoint> endpoint);

    // Any thread, mutex held.
    // Takes the connected socket into `socket_`, non-blocking and with the larger send buffer where the kernel
    // grants it; on failure `socket_` is left closed and the descriptor still the caller's.
    boost::system::error_code adoptLocked(int descriptor) QUILLON_REQUIRES(mutex_);
    void enqueueLocked(OutgoingFrame frame) QUILLON_REQUIRES(mutex_);
    // Writes queued frames until the socket is full (false) or nothing more can be written (true).
    bool writeQueueLocked() QUILLON_REQUIRES(mutex_);
    void flushLocked() QUILLON_REQUIRES(mutex_);
    void armWriteLocked() QUILLON_REQUIRES(mutex_);
    void waitWritableLocked(std::uint64_t generation) QUILLON_REQUIRES(mutex_);
    // Whether the peer must be read no further for now.
    bool peerOverLimitsLocked() const noexcept QUILLON_REQUIRES(mutex_);
    void resumeReadingLocked() QUILLON_REQUIRES(mutex_);
    // Runs a member on the strand, the connection kept alive until then. The call goes through a member pointer, which
    // the analysis does not follow: the role is asserted here instead, where the strand runs it.
    template <typename... Parameters, typename... Arguments>
    void postOnStrand(void (ConnectionCore::*member)(Parameters...), Arguments... arguments) {
        boost::asio::post(strand_, [self = shared_from_this(), member, arguments...] {
            self->onStrand_.assertOnStrand();
            (self.get()->*member)(arguments...);
        });
    }
    void failLater(std::shared_ptr<const ErrorHandler> errorHandler, std::int64_t code);
    // Any thread, no lock held: reads on after a pause for storage.
    void postKick();

    // On the strand.
    bool stillConnecting() QUILLON_EXCLUDES(mutex_);
    void connect() QUILLON_REQUIRES(onStrand_) QUILLON_EXCLUDES(mutex_);
    void established(Connector::Connected connected) QUILLON_REQUIRES(onStrand_) QUILLON_EXCLUDES(mutex_);
    void startReading(std::uint64_t generation) QUILLON_REQUIRES(onStrand_) QUILLON_EXCLUDES(mutex_);
    void waitReadable(std::uint64_t generation) QUILLON_REQUIRES(onStrand_) QUILLON_EXCLUDES(mutex_);
    // Reads after a wait or a post that marked a read as scheduled.
    void readOn(std::uint64_t generation) QUILLON_REQUIRES(onStrand_) QUILLON_EXCLUDES(mutex_);
    void onReadable(std::uint64_t generation) QUILLON_REQUIRES(onStrand_) QUILLON_EXCLUDES(mutex_);
    // Reads again unless a read is already waiting or posted; after a pause.
    void kickReading(std::uint64_t generation) QUILLON_REQUIRES(onStrand_) QUILLON_EXCLUDES(mutex_);
    void kickCurrentReading() QUILLON_REQUIRES(onStrand_) QUILLON_EXCLUDES(mutex_);
    void installReaderCallbacks() QUILLON_REQUIRES(onStrand_);
    bool deliver(IncomingFrame& frame, std::uint64_t generation) QUILLON_EXCLUDES(mutex_);
    bool deliverCall(Message& message, std::uint64_t generation) QUILLON_EXCLUDES(mutex_);
    void onWritable(std::uint64_t generation) QUILLON_EXCLUDES(mutex_);
    void peerLost(std::uint64_t generation) QUILLON_REQUIRES(onStrand_) QUILLON_EXCLUDES(mutex_);
    // Invalidates the connection, unless it moved on to another socket than `generation`.
    void failConnection(std::optional<std::uint64_t> generation) QUILLON_REQUIRES(onStrand_) QUILLON_EXCLUDES(mutex_);
    void finishInvalidation() QUILLON_REQUIRES(onStrand_) QUILLON_EXCLUDES(mutex_);
    void closeSocketLocked() QUILLON_REQUIRES(mutex_, onStrand_);
    static void failAll(PendingCalls& calls, std::int64_t code);

    const Role role_;
    const platform::Strand strand_;
    platform::StrandRole onStrand_{strand_};
    std::atomic<std::int64_t> nextId_{1};

    std::optional<Connector> connector_ QUILLON_GUARDED_BY(onStrand_); // none for an accepted connection
    ConnectionReader reader_ QUILLON_GUARDED_BY(onStrand_);
    bool readScheduled_ QUILLON_GUARDED_BY(onStrand_) = false; // a read wait or a posted read is outstanding

    mutable platform::Mutex mutex_;
    // Opened and closed only on the strand; read waits start on the strand, write waits on whichever thread found the
    // socket full.
    boost::asio::posix::stream_descriptor socket_ QUILLON_GUARDED_BY(mutex_);
    State state_ QUILLON_GUARDED_BY(mutex_) = State::suspended;
    bool invalidationFinished_ QUILLON_GUARDED_BY(mutex_) = false;
    int descriptor_ QUILLON_GUARDED_BY(mutex_) = -1;          // the socket's descriptor while connected, for senders
    std::uint64_t generation_ QUILLON_GUARDED_BY(mutex_) = 0; // counts sockets, so events of an older one are ignored
    OutgoingQueue writer_ QUILLON_GUARDED_BY(mutex_);
    bool writeWaiting_ QUILLON_GUARDED_BY(mutex_) = false;
    std::size_t unanswered_ QUILLON_GUARDED_BY(mutex_) = 0; // calls of the peer read from this socket, not answered
    bool readPaused_ QUILLON_GUARDED_BY(mutex_) = false; // stopped for the peer's limits; an answer or write resumes it
    PendingCalls pending_ QUILLON_GUARDED_BY(mutex_);
    std::optional<Interface> exportedInterface_ QUILLON_GUARDED_BY(mutex_);
    std::optional<Interface> remoteInterface_ QUILLON_GUARDED_BY(mutex_);
    std::shared_ptr<ExportedObject> exportedObject_ QUILLON_GUARDED_BY(mutex_);
    std::function<void()> invalidationHandler_ QUILLON_GUARDED_BY(mutex_);
    std::function<void()> interruptionHandler_ QUILLON_GUARDED_BY(mutex_);
    std::int32_t processIdentifier_ QUILLON_GUARDED_BY(mutex_) = 0;
    std::uint32_t userIdentifier_ QUILLON_GUARDED_BY(mutex_) = static_cast<std::uint32_t>(-1);
};

} // namespace platform::xpc
