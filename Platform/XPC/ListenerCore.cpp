#include "Platform/XPC/ListenerCore.hpp"

#include "Platform/XPC/ConnectionCore.hpp"
#include "Platform/XPC/Listener.hpp"
#include "Platform/XPC/ServiceDirectory.hpp"
#include "Platform/XPC/SocketActivation.hpp"
#include "Platform/XPC/SocketCalls.hpp"
#include "Platform/XPC/UnfinishedFrames.hpp"
#include "Platform/XPC/XPCError.hpp"

#include <boost/asio/post.hpp>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace platform::xpc {

namespace {

// Connections or requests taken in one turn before the strand lets other work run.
constexpr int batch = 64;

// Descriptors that accepting leaves free for the work of the connections already accepted: a look into /proc and a
// pidfd for a running application, the pipe and pidfd of a launch, a received endpoint, a log file's rotation.
constexpr std::size_t reservedDescriptors = 16;

// How long accepting rests once descriptors run out, before it looks again whether some have been freed.
constexpr auto descriptorPause = std::chrono::milliseconds(100);

// A listening socket at the path, which is free.
platform::FileHandle listenOn(const std::string& path) {
    auto socket = SocketCalls::streamSocket();
    if (!socket) {
        throw XPCError::systemFailure("socket", socket.error());
    }
    if (const auto bound = SocketCalls::bind(socket->descriptor(), path); !bound) {
        if (bound.error().value() == ENAMETOOLONG) {
            throw XPCError(XPCError::Code::invalidServiceName, "The socket path " + path + " is too long");
        }
        throw XPCError::systemFailure("bind to " + path, bound.error());
    }
    if (const auto listening = SocketCalls::listen(socket->descriptor()); !listening) {
        throw XPCError::systemFailure("listen on " + path, listening.error());
    }
    return std::move(*socket);
}

std::string lockHolder(int lockFile) {
    char text[32] = {};
    const ssize_t length = ::pread(lockFile, text, sizeof(text) - 1, 0);
    if (length <= 0) {
        return "";
    }
    std::string pid(text, static_cast<std::size_t>(length));
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) {
        pid.pop_back();
    }
    return pid.empty() ? "" : " (pid " + pid + ")";
}

} // namespace

ListenerCore::ListenerCore(std::optional<std::string> serviceName, platform::Executor executor)
    : serviceName_(std::move(serviceName)), executor_(std::move(executor)),
      strand_(boost::asio::make_strand(executor_)), acceptor_(strand_), requests_(strand_), pause_(strand_) {}

std::shared_ptr<ListenerCore> ListenerCore::machService(std::string serviceName, platform::Executor executor) {
    return std::shared_ptr<ListenerCore>(new ListenerCore(std::move(serviceName), std::move(executor)));
}

std::shared_ptr<ListenerCore> ListenerCore::anonymous(platform::Executor executor) {
    std::shared_ptr<ListenerCore> core(new ListenerCore(std::nullopt, std::move(executor)));
    platform::MutexLock lock(core->mutex_);
    core->makeEndpointLocked();
    return core;
}

void ListenerCore::setDelegate(std::weak_ptr<ListenerDelegate> delegate) {
    platform::MutexLock lock(mutex_);
    auto previous = std::exchange(delegate_, std::move(delegate));
    lock.unlock();
}

Endpoint ListenerCore::endpoint() {
    platform::MutexLock lock(mutex_);
    if (!endpoint_) {
        makeEndpointLocked();
    }
    return *endpoint_;
}

void ListenerCore::makeEndpointLocked() {
    auto ends = SocketCalls::socketPair(SocketCalls::seqpacket);
    if (!ends) {
        throw XPCError::systemFailure("socketpair", ends.error());
    }
    auto [reader, writer] = std::move(*ends);
    endpoint_ = Endpoint::adopt(std::move(writer));
    if (state_ == State::invalidated) {
        return; // the reader closes here, and the endpoint reports its listener gone
    }
    boost::system::error_code error;
    requests_.assign(reader.descriptor(), error);
    if (error) {
        throw XPCError::systemFailure("registering an endpoint", error.value());
    }
    reader.release();
    if (state_ == State::resumed) {
        boost::asio::post(strand_, [self = shared_from_this()] { self->waitForRequests(); });
    }
}

void ListenerCore::resume() {
    platform::MutexLock lock(mutex_);
    if (state_ != State::suspended) {
        return;
    }
    if (serviceName_) {
        takeNameLocked();
        boost::asio::post(strand_, [self = shared_from_this()] { self->waitForConnections(); });
    }
    state_ = State::resumed;
    if (requests_.is_open()) {
        boost::asio::post(strand_, [self = shared_from_this()] { self->waitForRequests(); });
    }
}

void ListenerCore::takeNameLocked() {
    const std::string directory = ServiceDirectory::prepare(true);
    std::string path = ServiceDirectory::socketPath(directory, *serviceName_);
    // Started by socket activation, the socket is already there and the service manager owns its path.
    platform::FileHandle socket = SocketActivation::take(path);
    platform::FileHandle lockFile;
    if (!socket) {
        const std::string lockPath = path + ".lock";
        lockFile.reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!lockFile) {
            throw XPCError::systemFailure("open of " + lockPath, errno);
        }
        if (::flock(lockFile.descriptor(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                throw XPCError(XPCError::Code::serviceNameInUse, "The service name \"" + *serviceName_ +
                                                                     "\" is held by another process" +
                                                                     lockHolder(lockFile.descriptor()));
            }
            throw XPCError::systemFailure("flock of " + lockPath, errno);
        }
        // The name is ours: whatever is at the path was left by an earlier owner that is gone.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            throw XPCError::systemFailure("unlink of the stale socket " + path, errno);
        }
        socket = listenOn(path);
        // Who holds the name, for the message of the next process that wants it.
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(lockFile.descriptor(), 0) == 0) {
            [[maybe_unused]] const ssize_t written = ::pwrite(lockFile.descriptor(), pid.data(), pid.size(), 0);
        }
    }
    boost::system::error_code error;
    acceptor_.assign(socket.descriptor(), error);
    if (error) {
        if (lockFile) {
            ::unlink(path.c_str());
        }
        throw XPCError::systemFailure("registering the listening socket", error.value());
    }
    socket.release();
    lock_ = std::move(lockFile);
    socketPath_ = std::move(path);
}

void ListenerCore::invalidate() {
    platform::MutexLock lock(mutex_);
    if (state_ == State::invalidated) {
        return;
    }
    state_ = State::invalidated;
    boost::system::error_code ignored;
    if (acceptor_.is_open()) {
        acceptor_.close(ignored);
    }
    if (lock_) {
        // Removed while the lock still says the path is ours; a socket systemd passed is left to systemd.
        ::unlink(socketPath_.c_str());
        lock_.reset();
    }
    if (requests_.is_open()) {
        requests_.close(ignored); // every endpoint now reports its listener gone
    }
    pause_.cancel();
}

bool ListenerCore::canSpareDescriptor() {
    // Counted, not tried by opening the reserve: descriptors held even for a moment would be missing to the other
    // threads, which need them just when the process is near its limit.
    if (const auto free = SocketCalls::freeDescriptors(); free && *free > reservedDescriptors) {
        return true;
    }
    // Descriptors parked in frames their peers do not finish are the reserve's too: the peer that parks the most
    // goes, and its descriptors are free by the time accepting looks again.
    UnfinishedFrames::process().shedDescriptors();
    return false;
}

void ListenerCore::waitForConnections() {
    platform::MutexLock lock(mutex_);
    if (state_ != State::resumed || !acceptor_.is_open()) {
        return;
    }
    acceptor_.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                         [self = shared_from_this()](const boost::system::error_code& error) {
                             if (!error) {
                                 self->acceptConnections();
                             }
                         });
}

void ListenerCore::acceptConnections() {
    std::vector<platform::FileHandle> sockets;
    bool outOfDescriptors = false;
    {
        platform::MutexLock lock(mutex_);
        if (state_ != State::resumed || !acceptor_.is_open()) {
            return;
        }
        for (int count = 0; count < batch; ++count) {
            // Accepting into the last free descriptors would leave the connections taken nothing to be served with.
            if (!canSpareDescriptor()) {
                outOfDescriptors = true;
                break;
            }
            auto socket = SocketCalls::accept(acceptor_.native_handle());
            if (!socket) {
                const int error = socket.error().value();
                outOfDescriptors = error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
                break;
            }
            sockets.push_back(std::move(*socket));
        }
    }
    const bool more = sockets.size() == static_cast<std::size_t>(batch);
    for (auto& socket : sockets) {
        offer(std::move(socket));
    }
    if (outOfDescriptors) {
        // Then accepting is tried again rather than waited for: the socket reports waiting clients once, when they
        // arrive, and those that wait now arrived already.
        pauseThen(&ListenerCore::acceptConnections);
        return;
    }
    if (more) {
        boost::asio::post(strand_, [self = shared_from_this()] { self->acceptConnections(); });
        return;
    }
    waitForConnections();
}

void ListenerCore::pauseThen(void (ListenerCore::*next)()) {
    platform::MutexLock lock(mutex_);
    if (state_ != State::resumed) {
        return;
    }
    // One timer for both kinds of waiting: whichever ran out of descriptors last is resumed, and the other one is
    // started again by its next turn (both run on the strand and share the process's descriptors).
    pausedWaits_.push_back(next);
    pause_.expires_after(descriptorPause);
    pause_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
        if (!error) {
            std::vector<void (ListenerCore::*)()> waits;
            {
                platform::MutexLock lock(self->mutex_);
                waits.swap(self->pausedWaits_);
            }
            for (const auto wait : waits) {
                (self.get()->*wait)();
            }
        }
    });
}

void ListenerCore::waitForRequests() {
    platform::MutexLock lock(mutex_);
    if (state_ != State::resumed || !requests_.is_open()) {
        return;
    }
    requests_.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                         [self = shared_from_this()](const boost::system::error_code& error) {
                             if (!error) {
                                 self->takeRequests();
                             }
                         });
}

void ListenerCore::takeRequests() {
    std::vector<platform::FileHandle> sockets;
    bool outOfDescriptors = false;
    int count = 0;
    {
        platform::MutexLock lock(mutex_);
        if (state_ != State::resumed || !requests_.is_open()) {
            return;
        }
        for (; count < batch; ++count) {
            // A request brings its connection's descriptor with it: the same reserve as accepting.
            if (!canSpareDescriptor()) {
                outOfDescriptors = true;
                break;
            }
            std::uint8_t byte;
            std::vector<platform::FileHandle> descriptors;
            const auto received = SocketCalls::receive(requests_.native_handle(), {&byte, 1}, descriptors);
            if (!received && received.error().value() == EINTR) {
                continue;
            }
            if (!received) {
                break;
            }
            // A request is one stream socket; anything else is closed here and ignored.
            if (received->controlTruncated || descriptors.size() != 1 ||
                !SocketCalls::isUnixSocketOfType(descriptors.front().descriptor(), SocketCalls::stream)) {
                continue;
            }
            sockets.push_back(std::move(descriptors.front()));
        }
    }
    const bool more = count == batch;
    for (auto& socket : sockets) {
        if (!SocketCalls::makeNonBlocking(socket.descriptor())) {
            continue;
        }
        offer(std::move(socket));
    }
    if (outOfDescriptors) {
        pauseThen(&ListenerCore::takeRequests); // as for accepting
        return;
    }
    if (more) {
        boost::asio::post(strand_, [self = shared_from_this()] { self->takeRequests(); });
        return;
    }
    waitForRequests();
}

void ListenerCore::offer(platform::FileHandle socket) {
    // Same user or nothing: a peer of another user is closed before anything of it is read.
    const auto credentials = SocketCalls::peerCredentials(socket.descriptor());
    if (!credentials || credentials->userIdentifier != SocketCalls::effectiveUserIdentifier()) {
        return;
    }
    std::shared_ptr<ConnectionCore> connection;
    try {
        connection = ConnectionCore::accepted(std::move(socket), credentials->processIdentifier,
                                              credentials->userIdentifier, executor_);
    } catch (const platform::Error&) {
        return;
    }
    std::shared_ptr<ListenerDelegate> delegate;
    {
        platform::MutexLock lock(mutex_);
        delegate = delegate_.lock();
    }
    bool accepted = false;
    if (delegate) {
        try {
            accepted = delegate->shouldAcceptNewConnection(Listener(shared_from_this()), Connection(connection));
        } catch (...) {
            accepted = false;
        }
    }
    if (!accepted) {
        connection->invalidate();
    }
}

} // namespace platform::xpc
