#include "Platform/XPC/ConnectionCore.hpp"

#include "Platform/Runtime/InlineResumption.hpp"

#include "Platform/XPC/CborReader.hpp"
#include "Platform/XPC/MessageCodec.hpp"
#include "Platform/XPC/ServiceDirectory.hpp"
#include "Platform/XPC/SocketCalls.hpp"
#include "Platform/XPC/XPCError.hpp"

#include <boost/asio/post.hpp>

#include <cerrno>
#include <utility>

namespace platform::xpc {

namespace {

// User code must not end the thread that runs every connection's strand.
template <typename Function> void runHandler(Function&& function) noexcept {
    try {
        function();
    } catch (...) {
    }
}

} // namespace

ConnectionCore::ConnectionCore(Role role, platform::Executor executor)
    : role_(role), strand_(boost::asio::make_strand(std::move(executor))), socket_(strand_) {}

std::shared_ptr<ConnectionCore> ConnectionCore::toMachService(std::string serviceName, platform::Executor executor) {
    std::shared_ptr<ConnectionCore> core(new ConnectionCore(Role::machService, std::move(executor)));
    core->serviceName_ = std::move(serviceName);
    return core;
}

std::shared_ptr<ConnectionCore> ConnectionCore::toEndpoint(Endpoint endpoint, platform::Executor executor) {
    std::shared_ptr<ConnectionCore> core(new ConnectionCore(Role::endpoint, std::move(executor)));
    core->endpoint_ = std::move(endpoint);
    return core;
}

std::shared_ptr<ConnectionCore> ConnectionCore::accepted(platform::FileHandle socket, std::int32_t processIdentifier,
                                                         std::uint32_t userIdentifier, platform::Executor executor) {
    std::shared_ptr<ConnectionCore> core(new ConnectionCore(Role::accepted, std::move(executor)));
    boost::system::error_code error;
    core->socket_.assign(socket.descriptor(), error);
    if (!error) {
        core->socket_.native_non_blocking(true, error); // as in established()
    }
    if (error) {
        if (core->socket_.is_open()) {
            core->socket_.release();
        }
        throw XPCError::systemFailure("registering a connection", error.value());
    }
    core->descriptor_ = socket.release();
    core->processIdentifier_ = processIdentifier;
    core->userIdentifier_ = userIdentifier;
    return core;
}

ConnectionCore::~ConnectionCore() {
    // A connection let go of before it could answer (one never resumed) still answers every call once.
    if (!pending_.empty()) {
        boost::asio::post(strand_, [calls = std::move(pending_)]() mutable { failAll(calls, NSXPCConnectionInvalid); });
    }
}

void ConnectionCore::setExportedInterface(Interface interface) {
    std::lock_guard lock(mutex_);
    exportedInterface_ = std::move(interface);
}

void ConnectionCore::setExportedObject(std::shared_ptr<ExportedObject> object) {
    std::unique_lock lock(mutex_);
    auto previous = std::exchange(exportedObject_, std::move(object));
    lock.unlock(); // the previous object may call back into the connection as it goes
}

void ConnectionCore::setRemoteObjectInterface(Interface interface) {
    std::lock_guard lock(mutex_);
    remoteInterface_ = std::move(interface);
}

void ConnectionCore::setInvalidationHandler(std::function<void()> handler) {
    std::unique_lock lock(mutex_);
    auto previous = std::exchange(invalidationHandler_, std::move(handler));
    lock.unlock();
}

void ConnectionCore::setInterruptionHandler(std::function<void()> handler) {
    std::unique_lock lock(mutex_);
    auto previous = std::exchange(interruptionHandler_, std::move(handler));
    lock.unlock();
}

std::int32_t ConnectionCore::processIdentifier() const {
    std::lock_guard lock(mutex_);
    return processIdentifier_;
}

std::uint32_t ConnectionCore::effectiveUserIdentifier() const {
    std::lock_guard lock(mutex_);
    return userIdentifier_;
}

void ConnectionCore::resume() {
    std::unique_lock lock(mutex_);
    if (state_ != State::suspended) {
        return;
    }
    if (role_ == Role::accepted) {
        state_ = State::connected;
        flushLocked();
        const std::uint64_t generation = generation_;
        lock.unlock();
        boost::asio::post(strand_, [self = shared_from_this(), generation] {
            self->installReaderCallbacks();
            self->waitReadable(generation);
        });
    } else if (queue_.empty()) {
        state_ = State::idle; // connects at the first message
    } else {
        state_ = State::connecting;
        lock.unlock();
        boost::asio::post(strand_, [self = shared_from_this()] { self->connect(); });
    }
}

void ConnectionCore::invalidate() {
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::invalidated) {
            return;
        }
        state_ = State::invalidated;
    }
    boost::asio::post(strand_, [self = shared_from_this()] { self->finishInvalidation(); });
}

void ConnectionCore::call(std::string_view selector, Arguments arguments, ReplyHandler reply,
                          std::shared_ptr<const ErrorHandler> errorHandler) {
    std::optional<Interface> interface;
    {
        std::lock_guard lock(mutex_);
        interface = remoteInterface_;
    }
    if (!interface) {
        throw XPCError(XPCError::Code::invalidMessage, "The connection has no remote object interface");
    }
    const Method* method = interface->method(selector);
    if (method == nullptr) {
        throw XPCError(XPCError::Code::invalidMessage,
                       "The remote object interface has no method " + std::string(selector));
    }
    if (!Interface::matches(method->arguments, arguments)) {
        throw XPCError(XPCError::Code::invalidMessage,
                       "The arguments of " + method->selector + " do not match its interface");
    }
    const std::int64_t id = nextId_.fetch_add(1, std::memory_order_relaxed);
    OutgoingFrame frame = MessageCodec::call(id, method->selector, arguments);
    std::unique_lock lock(mutex_);
    if (state_ == State::invalidated || frame.messageSize() > FlowLimits::maximumMessageSize) {
        lock.unlock();
        failLater(std::move(errorHandler), NSXPCConnectionInvalid);
        return;
    }
    pending_.emplace(id, PendingCall{std::move(*interface), method, std::move(reply), std::move(errorHandler)});
    enqueueLocked(std::move(frame));
}

void ConnectionCore::sendReply(std::int64_t id, std::uint64_t generation, const Arguments& arguments) {
    OutgoingFrame frame = MessageCodec::reply(id, arguments);
    if (frame.messageSize() > FlowLimits::maximumMessageSize) {
        // The peer would refuse the frame and drop the connection; it learns instead that this reply is lost.
        frame = MessageCodec::fail(id, connectionError(NSXPCConnectionReplyInvalid));
    }
    std::lock_guard lock(mutex_);
    if (generation_ == generation) {
        --unanswered_;
        enqueueLocked(std::move(frame));
        resumeReadingLocked();
    }
}

void ConnectionCore::sendFailure(std::int64_t id, std::uint64_t generation, std::int64_t code) {
    OutgoingFrame frame = MessageCodec::fail(id, connectionError(code));
    std::lock_guard lock(mutex_);
    if (generation_ == generation) {
        --unanswered_;
        enqueueLocked(std::move(frame));
        resumeReadingLocked();
    }
}

bool ConnectionCore::peerOverLimitsLocked() const noexcept {
    return unanswered_ >= FlowLimits::pauseAtUnansweredCalls || queuedBytes_ >= FlowLimits::pauseAtQueuedBytes;
}

void ConnectionCore::resumeReadingLocked() {
    if (!readPaused_ || peerOverLimitsLocked() || state_ != State::connected) {
        return;
    }
    readPaused_ = false;
    boost::asio::post(strand_,
                      [self = shared_from_this(), generation = generation_] { self->kickReading(generation); });
}

void ConnectionCore::postKick() {
    // Called by other connections' readers as they give storage back, maybe under their own mutex: takes none here.
    boost::asio::post(strand_, [self = shared_from_this()] {
        std::uint64_t generation;
        {
            std::lock_guard lock(self->mutex_);
            if (self->state_ != State::connected) {
                return;
            }
            generation = self->generation_;
        }
        self->kickReading(generation);
    });
}

void ConnectionCore::installReaderCallbacks() {
    std::weak_ptr<ConnectionCore> weak = weak_from_this();
    reader_.setCallbacks(
        [weak] {
            if (auto self = weak.lock()) {
                self->postKick();
            }
        },
        [weak] {
            if (auto self = weak.lock()) {
                // Parking descriptors the process needs for new peers: this peer goes.
                boost::asio::post(self->strand_, [self] { self->failConnection(std::nullopt); });
            }
        });
}

void ConnectionCore::kickReading(std::uint64_t generation) {
    if (readScheduled_) {
        return;
    }
    onReadable(generation);
}

void ConnectionCore::failLater(std::shared_ptr<const ErrorHandler> errorHandler, std::int64_t code) {
    if (!errorHandler || !*errorHandler) {
        return;
    }
    boost::asio::post(strand_, [errorHandler = std::move(errorHandler), code] {
        runHandler([&] { (*errorHandler)(connectionError(code)); });
    });
}

void ConnectionCore::enqueueLocked(OutgoingFrame frame) {
    switch (state_) {
    case State::invalidated:
        return;
    case State::connected:
        if (queue_.empty()) {
            // The common case: straight into the socket on the sender's thread.
            const std::ptrdiff_t written = SocketCalls::send(descriptor_, frame, 0);
            if (written == static_cast<std::ptrdiff_t>(frame.size())) {
                return;
            }
            if (written < 0 && written != -EAGAIN) {
                // The frame is lost with the socket; a call it carried fails with the connection.
                boost::asio::post(
                    strand_, [self = shared_from_this(), generation = generation_] { self->peerLost(generation); });
                return;
            }
            queueOffset_ = written > 0 ? static_cast<std::size_t>(written) : 0;
            queuedBytes_ += frame.size();
            queue_.push_back(std::move(frame));
            armWriteLocked();
            return;
        }
        break;
    case State::idle:
        state_ = State::connecting;
        boost::asio::post(strand_, [self = shared_from_this()] { self->connect(); });
        break;
    case State::suspended:
    case State::connecting:
        break;
    }
    queuedBytes_ += frame.size();
    queue_.push_back(std::move(frame));
    if (queuedBytes_ > maximumQueuedBytes) {
        boost::asio::post(strand_,
                          [self = shared_from_this(), generation = generation_] { self->failConnection(generation); });
    }
}

bool ConnectionCore::writeQueueLocked() {
    while (!queue_.empty() && state_ == State::connected) {
        OutgoingFrame& front = queue_.front();
        const std::ptrdiff_t written = SocketCalls::send(descriptor_, front, queueOffset_);
        if (written == -EAGAIN) {
            return false;
        }
        if (written < 0) {
            boost::asio::post(strand_,
                              [self = shared_from_this(), generation = generation_] { self->peerLost(generation); });
            return true;
        }
        queueOffset_ += static_cast<std::size_t>(written);
        if (queueOffset_ == front.size()) {
            queuedBytes_ -= front.size();
            queue_.pop_front();
            queueOffset_ = 0;
            resumeReadingLocked();
        }
    }
    return true;
}

void ConnectionCore::flushLocked() {
    if (!writeQueueLocked()) {
        armWriteLocked();
    }
}

void ConnectionCore::armWriteLocked() {
    if (writeWaiting_) {
        return;
    }
    writeWaiting_ = true;
    // Started here rather than posted to the strand: a post from another thread would wake the strand's thread only
    // to start the wait, before the wait itself wakes it.
    waitWritableLocked(generation_);
}

void ConnectionCore::waitWritableLocked(std::uint64_t generation) {
    socket_.async_wait(boost::asio::posix::stream_descriptor::wait_write,
                       [self = shared_from_this(), generation](const boost::system::error_code& error) {
                           if (!error) {
                               self->onWritable(generation);
                           }
                       });
}

void ConnectionCore::onWritable(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (state_ != State::connected || generation_ != generation) {
        return;
    }
    if (writeQueueLocked()) {
        writeWaiting_ = false;
    } else {
        waitWritableLocked(generation); // already on the strand: wait again without another hop
    }
}

void ConnectionCore::connect() {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::connecting) {
            return;
        }
    }
    if (role_ == Role::machService) {
        platform::FileHandle socket;
        try {
            const std::string path = ServiceDirectory::socketPath(ServiceDirectory::prepare(false), serviceName_);
            int error = 0;
            socket = SocketCalls::connect(path, error);
        } catch (const platform::Error&) {
            // A name that cannot be a socket, or a folder another user could have planted: nothing to reach.
        }
        if (!socket) {
            failConnection(std::nullopt);
            return;
        }
        established(std::move(socket));
        return;
    }
    // Through an endpoint, the client makes the pair, so the credentials the listener reads are the client's.
    try {
        requestConnection(std::make_shared<std::pair<platform::FileHandle, platform::FileHandle>>(
            SocketCalls::socketPair(SocketCalls::stream)));
    } catch (const platform::Error&) {
        failConnection(std::nullopt);
    }
}

void ConnectionCore::requestConnection(std::shared_ptr<std::pair<platform::FileHandle, platform::FileHandle>> pair) {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::connecting) {
            return;
        }
    }
    const int result = SocketCalls::sendDescriptor(endpoint_->nativeHandle(), pair->second.descriptor());
    if (result == -EAGAIN) {
        // The endpoint's socket is full of requests the listener has not taken yet: wait until it has room. The wait
        // is on a copy of the descriptor, since other connections may wait on the same endpoint.
        if (!requestWait_) {
            platform::FileHandle copy = SocketCalls::duplicate(endpoint_->nativeHandle());
            boost::system::error_code error;
            requestWait_.emplace(strand_);
            requestWait_->assign(copy.descriptor(), error);
            if (error) {
                requestWait_.reset();
                failConnection(std::nullopt);
                return;
            }
            copy.release();
        }
        requestWait_->async_wait(boost::asio::posix::stream_descriptor::wait_write,
                                 [self = shared_from_this(), pair](const boost::system::error_code& error) {
                                     if (!error) {
                                         self->requestConnection(pair);
                                     }
                                 });
        return;
    }
    if (requestWait_) {
        boost::system::error_code ignored;
        requestWait_->close(ignored);
        requestWait_.reset();
    }
    if (result != 0) {
        failConnection(std::nullopt); // the listener is gone
        return;
    }
    pair->second.reset(); // the listener holds its own copy now
    established(std::move(pair->first));
}

void ConnectionCore::established(platform::FileHandle socket) {
    // Through an endpoint we made the pair ourselves, so its credentials are ours; the endpoint's socket pair was made
    // by the listener's process, whose credentials it carries wherever the endpoint has travelled.
    const auto credentials =
        SocketCalls::peerCredentials(role_ == Role::endpoint ? endpoint_->nativeHandle() : socket.descriptor());
    std::unique_lock lock(mutex_);
    if (state_ != State::connecting) {
        return; // invalidated meanwhile; the socket closes here
    }
    boost::system::error_code error;
    socket_.assign(socket.descriptor(), error);
    if (!error) {
        // Asio notes the descriptor's non-blocking mode at the first wait started on it. Noted here, before the
        // socket is shared, a sender's write wait and the strand's read wait never both write that note at once.
        socket_.native_non_blocking(true, error);
    }
    if (error) {
        if (socket_.is_open()) {
            socket_.release(); // the descriptor is still the FileHandle's, which closes it
        }
        lock.unlock();
        failConnection(std::nullopt);
        return;
    }
    descriptor_ = socket.release();
    if (credentials) {
        processIdentifier_ = credentials->processIdentifier;
        userIdentifier_ = credentials->userIdentifier;
    }
    state_ = State::connected;
    flushLocked();
    const std::uint64_t generation = generation_;
    lock.unlock();
    installReaderCallbacks();
    waitReadable(generation);
}

void ConnectionCore::waitReadable(std::uint64_t generation) {
    readScheduled_ = true;
    socket_.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                       [self = shared_from_this(), generation](const boost::system::error_code& error) {
                           if (!error) {
                               self->readScheduled_ = false;
                               self->onReadable(generation);
                           }
                       });
}

void ConnectionCore::onReadable(std::uint64_t generation) {
    int descriptor;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::connected || generation_ != generation) {
            return;
        }
        descriptor = descriptor_;
    }
    std::size_t bytes = 0;
    std::size_t frames = 0;
    try {
        for (;;) {
            for (;;) {
                {
                    std::lock_guard lock(mutex_);
                    if (peerOverLimitsLocked()) {
                        // Resumed by the answer or the write that brings the peer back under its limits.
                        readPaused_ = true;
                        return;
                    }
                }
                if (frames == FlowLimits::readBudgetFrames) {
                    break;
                }
                auto frame = reader_.next();
                if (!frame) {
                    break;
                }
                ++frames;
                if (!deliver(*frame, generation)) {
                    return;
                }
            }
            if (frames == FlowLimits::readBudgetFrames || bytes >= FlowLimits::readBudgetBytes) {
                // This connection's turn is over: behind everything else queued on the executor, read on.
                readScheduled_ = true;
                boost::asio::post(strand_, [self = shared_from_this(), generation] {
                    self->readScheduled_ = false;
                    self->onReadable(generation);
                });
                return;
            }
            const std::span<std::uint8_t> space = reader_.prepare();
            if (space.empty()) {
                return; // the process refused the frame more storage; the reader's callback reads on when it may
            }
            std::vector<platform::FileHandle> descriptors;
            bool truncated = false;
            const std::ptrdiff_t received = SocketCalls::receive(descriptor, space, descriptors, truncated);
            if (received == -EINTR) {
                continue;
            }
            if (received == -EAGAIN) {
                // Read until the socket is empty: its readiness is reported once per arrival, and a read may stop
                // early at bytes sent with descriptors, with more behind them.
                break;
            }
            if (received <= 0) {
                peerLost(generation);
                return;
            }
            if (truncated) {
                CborReader::malformed("descriptors lost for lack of room");
            }
            bytes += static_cast<std::size_t>(received);
            reader_.commit(static_cast<std::size_t>(received), std::move(descriptors));
        }
    } catch (const std::exception&) {
        // A malformed frame, or one we could not hold: the peer is not speaking our protocol.
        failConnection(generation);
        return;
    }
    waitReadable(generation);
}

bool ConnectionCore::deliver(IncomingFrame& frame, std::uint64_t generation) {
    Message message = MessageCodec::decode(frame);
    if (message.type == Message::Type::call) {
        return deliverCall(message, generation);
    }
    std::optional<PendingCall> call;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::connected || generation_ != generation) {
            return false;
        }
        const auto found = pending_.find(message.id);
        if (found == pending_.end()) {
            CborReader::malformed("an answer to no call");
        }
        call.emplace(std::move(found->second));
        pending_.erase(found);
    }
    // A task on the pool awaiting this answer continues on this thread, already awake, rather than waking another.
    const platform::InlineResumption resumeHere;
    if (message.type == Message::Type::fail) {
        if (call->errorHandler && *call->errorHandler) {
            runHandler([&] { (*call->errorHandler)(*message.error); });
        }
        return true;
    }
    if (!Interface::matches(call->method->reply, message.arguments)) {
        // The call is answered by the failure of the connection that this reply causes.
        if (call->errorHandler && *call->errorHandler) {
            runHandler([&] { (*call->errorHandler)(connectionError(NSXPCConnectionInvalid)); });
        }
        CborReader::malformed("a reply does not match its method's reply kinds");
    }
    runHandler([&] { call->reply(std::move(message.arguments)); });
    return true;
}

bool ConnectionCore::deliverCall(Message& message, std::uint64_t generation) {
    std::optional<Interface> interface;
    std::shared_ptr<ExportedObject> object;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::connected || generation_ != generation) {
            return false;
        }
        interface = exportedInterface_;
        object = exportedObject_;
        ++unanswered_; // counted before the token exists: it may answer at once, from any thread
    }
    if (!interface || !object) {
        CborReader::malformed("a call to a connection that exports nothing");
    }
    const Method* method = interface->method(message.selector);
    if (method == nullptr) {
        CborReader::malformed("a call of an unknown selector");
    }
    if (!Interface::matches(method->arguments, message.arguments)) {
        CborReader::malformed("a call whose arguments do not match its method");
    }
    ReplyToken token(weak_from_this(), message.id, generation, *interface, method);
    runHandler([&] { object->handle(method->selector, std::move(message.arguments), std::move(token)); });
    return true;
}

void ConnectionCore::peerLost(std::uint64_t generation) {
    std::unique_lock lock(mutex_);
    if (state_ != State::connected || generation_ != generation) {
        return;
    }
    if (role_ != Role::machService) {
        // Nothing reaches that peer again: an endpoint's listener does not come back, nor does an accepted client.
        lock.unlock();
        failConnection(generation);
        return;
    }
    // A named service can be started again: interrupted, and the next message connects anew.
    closeSocketLocked();
    PendingCalls calls;
    calls.swap(pending_);
    std::function<void()> handler = interruptionHandler_;
    state_ = State::idle;
    lock.unlock();
    failAll(calls, NSXPCConnectionInterrupted);
    if (handler) {
        runHandler(handler);
    }
}

void ConnectionCore::failConnection(std::optional<std::uint64_t> generation) {
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::invalidated || (generation && generation_ != *generation)) {
            return;
        }
        state_ = State::invalidated;
    }
    finishInvalidation();
}

void ConnectionCore::finishInvalidation() {
    PendingCalls calls;
    std::function<void()> handler;
    std::function<void()> interruption;
    std::shared_ptr<ExportedObject> object;
    {
        std::lock_guard lock(mutex_);
        if (invalidationFinished_) {
            return;
        }
        invalidationFinished_ = true;
        closeSocketLocked();
        calls.swap(pending_);
        // Released here so that handlers and the exported object holding the connection do not keep it forever.
        handler = std::exchange(invalidationHandler_, nullptr);
        interruption = std::exchange(interruptionHandler_, nullptr);
        object = std::exchange(exportedObject_, nullptr);
    }
    if (requestWait_) {
        boost::system::error_code ignored;
        requestWait_->close(ignored);
        requestWait_.reset();
    }
    failAll(calls, NSXPCConnectionInvalid);
    if (handler) {
        runHandler(handler);
    }
}

void ConnectionCore::closeSocketLocked() {
    if (socket_.is_open()) {
        boost::system::error_code ignored;
        socket_.close(ignored);
    }
    descriptor_ = -1;
    ++generation_;
    unanswered_ = 0;
    readPaused_ = false;
    readScheduled_ = false;
    reader_.reset();
    queue_.clear();
    queueOffset_ = 0;
    queuedBytes_ = 0;
    writeWaiting_ = false;
}

void ConnectionCore::failAll(PendingCalls& calls, std::int64_t code) {
    for (auto& [id, call] : calls) {
        if (call.errorHandler && *call.errorHandler) {
            runHandler([&] { (*call.errorHandler)(connectionError(code)); });
        }
    }
}

} // namespace platform::xpc
