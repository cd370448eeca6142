#include "Platform/XPC/ConnectionCore.hpp"

#include "Platform/Runtime/InlineResumption.hpp"

#include "Platform/XPC/MessageCodec.hpp"
#include "Platform/XPC/SocketCalls.hpp"
#include "Platform/XPC/XPCError.hpp"

#include <boost/asio/post.hpp>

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

// One turn of the reader, for the socket `generation`.
class ConnectionCore::ReadTurn final : public ConnectionReader::Delivery {
public:
    ReadTurn(ConnectionCore& core, std::uint64_t generation) noexcept : core_(core), generation_(generation) {}

    bool pauseForLimits() override {
        platform::MutexLock lock(core_.mutex_);
        if (!core_.peerOverLimitsLocked()) {
            return false;
        }
        // Resumed by the answer or the write that brings the peer back under its limits.
        core_.readPaused_ = true;
        return true;
    }

    bool deliver(IncomingFrame& frame) override { return core_.deliver(frame, generation_); }

private:
    ConnectionCore& core_;
    const std::uint64_t generation_;
};

ConnectionCore::ConnectionCore(Role role, const platform::Executor& executor, std::string serviceName,
                               std::optional<Endpoint> endpoint)
    : role_(role), strand_(boost::asio::make_strand(executor)), socket_(strand_) {
    // The connector runs on the strand and only while the connection lives, so it may hold this.
    auto stillWanted = [this] { return stillConnecting(); };
    auto done = [this](Connector::Connected connected) {
        onStrand_.assertOnStrand();
        established(std::move(connected));
    };
    if (role == Role::machService) {
        connector_.emplace(Connector::toMachService(std::move(serviceName), strand_, stillWanted, done));
    } else if (role == Role::endpoint) {
        connector_.emplace(Connector::toEndpoint(std::move(*endpoint), strand_, stillWanted, done));
    }
}

std::shared_ptr<ConnectionCore> ConnectionCore::toMachService(std::string serviceName,
                                                              const platform::Executor& executor) {
    return std::shared_ptr<ConnectionCore>(
        new ConnectionCore(Role::machService, executor, std::move(serviceName), std::nullopt));
}

std::shared_ptr<ConnectionCore> ConnectionCore::toEndpoint(Endpoint endpoint, const platform::Executor& executor) {
    return std::shared_ptr<ConnectionCore>(new ConnectionCore(Role::endpoint, executor, {}, std::move(endpoint)));
}

std::shared_ptr<ConnectionCore> ConnectionCore::accepted(platform::FileHandle socket, std::int32_t processIdentifier,
                                                         std::uint32_t userIdentifier,
                                                         const platform::Executor& executor) {
    std::shared_ptr<ConnectionCore> core(new ConnectionCore(Role::accepted, executor, {}, std::nullopt));
    platform::MutexLock lock(core->mutex_);
    if (const boost::system::error_code error = core->adoptLocked(socket.descriptor())) {
        throw XPCError::systemFailure("registering a connection", error.value());
    }
    core->descriptor_ = socket.release();
    core->processIdentifier_ = processIdentifier;
    core->userIdentifier_ = userIdentifier;
    return core;
}

boost::system::error_code ConnectionCore::adoptLocked(int descriptor) {
    boost::system::error_code error;
    socket_.assign(descriptor, error);
    if (!error) {
        // Asio notes the descriptor's non-blocking mode at the first wait started on it. Noted here, before the
        // socket is shared, a sender's write wait and the strand's read wait never both write that note at once.
        socket_.native_non_blocking(true, error);
    }
    if (error) {
        if (socket_.is_open()) {
            socket_.release();
        }
        return error;
    }
    // Only a matter of speed: a socket that keeps the default buffer works as well.
    (void)SocketCalls::setSendBuffer(descriptor, FlowLimits::socketSendBuffer);
    return error;
}

ConnectionCore::~ConnectionCore() {
    // A connection let go of before it could answer (one never resumed) still answers every call once.
    if (!pending_.empty()) {
        boost::asio::post(strand_, [calls = std::move(pending_)]() mutable { failAll(calls, NSXPCConnectionInvalid); });
    }
}

void ConnectionCore::setExportedInterface(Interface interface) {
    platform::MutexLock lock(mutex_);
    exportedInterface_ = std::move(interface);
}

void ConnectionCore::setExportedObject(std::shared_ptr<ExportedObject> object) {
    platform::MutexLock lock(mutex_);
    auto previous = std::exchange(exportedObject_, std::move(object));
    lock.unlock(); // the previous object may call back into the connection as it goes
}

void ConnectionCore::setRemoteObjectInterface(Interface interface) {
    platform::MutexLock lock(mutex_);
    remoteInterface_ = std::move(interface);
}

void ConnectionCore::setInvalidationHandler(std::function<void()> handler) {
    platform::MutexLock lock(mutex_);
    auto previous = std::exchange(invalidationHandler_, std::move(handler));
    lock.unlock();
}

void ConnectionCore::setInterruptionHandler(std::function<void()> handler) {
    platform::MutexLock lock(mutex_);
    auto previous = std::exchange(interruptionHandler_, std::move(handler));
    lock.unlock();
}

std::int32_t ConnectionCore::processIdentifier() const {
    platform::MutexLock lock(mutex_);
    return processIdentifier_;
}

std::uint32_t ConnectionCore::effectiveUserIdentifier() const {
    platform::MutexLock lock(mutex_);
    return userIdentifier_;
}

void ConnectionCore::resume() {
    platform::MutexLock lock(mutex_);
    if (state_ != State::suspended) {
        return;
    }
    if (role_ == Role::accepted) {
        state_ = State::connected;
        flushLocked();
        const std::uint64_t generation = generation_;
        lock.unlock();
        postOnStrand(&ConnectionCore::startReading, generation);
    } else if (writer_.empty()) {
        state_ = State::idle; // connects at the first message
    } else {
        state_ = State::connecting;
        lock.unlock();
        postOnStrand(&ConnectionCore::connect);
    }
}

void ConnectionCore::invalidate() {
    {
        platform::MutexLock lock(mutex_);
        if (state_ == State::invalidated) {
            return;
        }
        state_ = State::invalidated;
    }
    postOnStrand(&ConnectionCore::finishInvalidation);
}

void ConnectionCore::call(std::string_view selector, const Arguments& arguments, ReplyHandler reply,
                          std::shared_ptr<const ErrorHandler> errorHandler) {
    std::optional<Interface> interface;
    {
        platform::MutexLock lock(mutex_);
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
    platform::MutexLock lock(mutex_);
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
    platform::MutexLock lock(mutex_);
    if (generation_ == generation) {
        --unanswered_;
        enqueueLocked(std::move(frame));
        resumeReadingLocked();
    }
}

void ConnectionCore::sendFailure(std::int64_t id, std::uint64_t generation, std::int64_t code) {
    OutgoingFrame frame = MessageCodec::fail(id, connectionError(code));
    platform::MutexLock lock(mutex_);
    if (generation_ == generation) {
        --unanswered_;
        enqueueLocked(std::move(frame));
        resumeReadingLocked();
    }
}

bool ConnectionCore::peerOverLimitsLocked() const noexcept {
    return unanswered_ >= FlowLimits::pauseAtUnansweredCalls || writer_.bytes() >= FlowLimits::pauseAtQueuedBytes;
}

void ConnectionCore::resumeReadingLocked() {
    if (!readPaused_ || peerOverLimitsLocked() || state_ != State::connected) {
        return;
    }
    readPaused_ = false;
    postOnStrand(&ConnectionCore::kickReading, generation_);
}

void ConnectionCore::postKick() {
    // Called by other connections' readers as they give storage back, maybe under their own mutex: takes none here.
    postOnStrand(&ConnectionCore::kickCurrentReading);
}

void ConnectionCore::kickCurrentReading() {
    std::uint64_t generation;
    {
        platform::MutexLock lock(mutex_);
        if (state_ != State::connected) {
            return;
        }
        generation = generation_;
    }
    kickReading(generation);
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
                self->postOnStrand(&ConnectionCore::failConnection, std::nullopt);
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
        switch (writer_.send(descriptor_, std::move(frame))) {
        case OutgoingQueue::Outcome::written:
            return;
        case OutgoingQueue::Outcome::failed:
            // The frame is lost with the socket; a call it carried fails with the connection.
            postOnStrand(&ConnectionCore::peerLost, generation_);
            return;
        case OutgoingQueue::Outcome::full:
            armWriteLocked();
            return;
        case OutgoingQueue::Outcome::queued:
            break;
        }
        break;
    case State::idle:
        state_ = State::connecting;
        postOnStrand(&ConnectionCore::connect);
        writer_.push(std::move(frame));
        break;
    case State::suspended:
    case State::connecting:
        writer_.push(std::move(frame));
        break;
    }
    if (writer_.bytes() > maximumQueuedBytes) {
        postOnStrand(&ConnectionCore::failConnection, std::optional(generation_));
    }
}

bool ConnectionCore::writeQueueLocked() {
    const std::size_t before = writer_.bytes();
    const OutgoingQueue::Outcome outcome = writer_.flush(descriptor_);
    if (writer_.bytes() < before) {
        resumeReadingLocked();
    }
    if (outcome == OutgoingQueue::Outcome::failed) {
        postOnStrand(&ConnectionCore::peerLost, generation_);
    }
    return outcome != OutgoingQueue::Outcome::full;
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
    platform::MutexLock lock(mutex_);
    if (state_ != State::connected || generation_ != generation) {
        return;
    }
    if (writeQueueLocked()) {
        writeWaiting_ = false;
    } else {
        waitWritableLocked(generation); // already on the strand: wait again without another hop
    }
}

bool ConnectionCore::stillConnecting() {
    platform::MutexLock lock(mutex_);
    return state_ == State::connecting;
}

void ConnectionCore::connect() {
    connector_->connect(shared_from_this());
}

void ConnectionCore::established(Connector::Connected connected) {
    if (!connected.socket) {
        failConnection(std::nullopt);
        return;
    }
    platform::FileHandle& socket = connected.socket;
    platform::MutexLock lock(mutex_);
    if (state_ != State::connecting) {
        return; // invalidated meanwhile; the socket closes here
    }
    if (adoptLocked(socket.descriptor())) {
        lock.unlock();
        failConnection(std::nullopt); // the socket closes with `connected`
        return;
    }
    descriptor_ = socket.release();
    if (connected.credentials) {
        processIdentifier_ = connected.credentials->processIdentifier;
        userIdentifier_ = connected.credentials->userIdentifier;
    }
    state_ = State::connected;
    flushLocked();
    const std::uint64_t generation = generation_;
    lock.unlock();
    startReading(generation);
}

void ConnectionCore::startReading(std::uint64_t generation) {
    installReaderCallbacks();
    waitReadable(generation);
}

void ConnectionCore::readOn(std::uint64_t generation) {
    readScheduled_ = false;
    onReadable(generation);
}

void ConnectionCore::waitReadable(std::uint64_t generation) {
    readScheduled_ = true;
    platform::MutexLock lock(mutex_);
    socket_.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                       [self = shared_from_this(), generation](const boost::system::error_code& error) {
                           if (!error) {
                               self->onStrand_.assertOnStrand();
                               self->readOn(generation);
                           }
                       });
}

void ConnectionCore::onReadable(std::uint64_t generation) {
    int descriptor;
    {
        platform::MutexLock lock(mutex_);
        if (state_ != State::connected || generation_ != generation) {
            return;
        }
        descriptor = descriptor_;
    }
    ReadTurn turn(*this, generation);
    ConnectionReader::Turn outcome;
    try {
        outcome = reader_.read(descriptor, turn);
    } catch (const std::exception&) {
        // A malformed frame, or one we could not hold: the peer is not speaking our protocol.
        failConnection(generation);
        return;
    }
    switch (outcome) {
    case ConnectionReader::Turn::paused:  // resumed by resumeReadingLocked()
    case ConnectionReader::Turn::stopped: // the connection moved on
    case ConnectionReader::Turn::starved: // the reader's callback reads on when it may
        return;
    case ConnectionReader::Turn::spent:
        // This connection's turn is over: behind everything else queued on the executor, read on.
        readScheduled_ = true;
        postOnStrand(&ConnectionCore::readOn, generation);
        return;
    case ConnectionReader::Turn::ended:
        peerLost(generation);
        return;
    case ConnectionReader::Turn::drained:
        waitReadable(generation);
        return;
    }
}

bool ConnectionCore::deliver(IncomingFrame& frame, std::uint64_t generation) {
    Message message = MessageCodec::decode(frame);
    if (message.type == Message::Type::call) {
        return deliverCall(message, generation);
    }
    std::optional<PendingCall> call;
    {
        platform::MutexLock lock(mutex_);
        if (state_ != State::connected || generation_ != generation) {
            return false;
        }
        const auto found = pending_.find(message.id);
        if (found == pending_.end()) {
            throw XPCError::malformedMessage("an answer to no call");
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
        throw XPCError::malformedMessage("a reply does not match its method's reply kinds");
    }
    runHandler([&] { call->reply(std::move(message.arguments)); });
    return true;
}

bool ConnectionCore::deliverCall(Message& message, std::uint64_t generation) {
    std::optional<Interface> interface;
    std::shared_ptr<ExportedObject> object;
    {
        platform::MutexLock lock(mutex_);
        if (state_ != State::connected || generation_ != generation) {
            return false;
        }
        interface = exportedInterface_;
        object = exportedObject_;
        ++unanswered_; // counted before the token exists: it may answer at once, from any thread
    }
    if (!interface || !object) {
        throw XPCError::malformedMessage("a call to a connection that exports nothing");
    }
    const Method* method = interface->method(message.selector);
    if (method == nullptr) {
        throw XPCError::malformedMessage("a call of an unknown selector");
    }
    if (!Interface::matches(method->arguments, message.arguments)) {
        throw XPCError::malformedMessage("a call whose arguments do not match its method");
    }
    ReplyToken token(weak_from_this(), message.id, generation, *interface, method);
    runHandler([&] { object->handle(method->selector, std::move(message.arguments), std::move(token)); });
    return true;
}

void ConnectionCore::peerLost(std::uint64_t generation) {
    platform::MutexLock lock(mutex_);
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
        platform::MutexLock lock(mutex_);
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
        platform::MutexLock lock(mutex_);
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
    if (connector_) {
        connector_->cancel();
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
    writer_.clear();
    writeWaiting_ = false;
}

void ConnectionCore::failAll(PendingCalls& calls, std::int64_t code) {
    for (auto& entry : calls) {
        const auto& errorHandler = entry.second.errorHandler;
        if (errorHandler && *errorHandler) {
            runHandler([&] { (*errorHandler)(connectionError(code)); });
        }
    }
}

} // namespace platform::xpc
