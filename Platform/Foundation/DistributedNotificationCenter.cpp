#include "Platform/Foundation/DistributedNotificationCenter.hpp"

#include "Platform/Foundation/FileHandle.hpp"
#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/PrivateDirectory.hpp"
#include "Platform/Runtime/Executor.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// A receiver's socket name: "<pid>-<hex>". Anything else in the folder is not ours to send to or remove.
bool isReceiverName(std::string_view name) {
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) {
        return false;
    }
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto isHex = [&](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); };
    return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dash), isDigit) &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dash) + 1, name.end(), isHex);
}

std::optional<sockaddr_un> socketAddress(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) {
        return std::nullopt;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

std::string newReceiverName() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    char name[48];
    std::snprintf(name, sizeof name, "%d-%016llx", static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(random()));
    return name;
}

bool isSocket(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

} // namespace

// This process's socket and the loop that reads it, on a strand of the global pool. Shared with its pending wait, so
// it lives until the wait has ended after stop(); it reaches the observers only through a weak reference, so a
// datagram read after the centre has gone is dropped.
class DistributedNotificationCenter::Receiver : public std::enable_shared_from_this<Receiver> {
public:
    Receiver(FileHandle socket, std::string path, std::weak_ptr<NotificationObservers> observers)
        : path_(std::move(path)), observers_(std::move(observers)), strand_(makeStrand()), descriptor_(strand_) {
        boost::system::error_code error;
        descriptor_.assign(socket.release(), error);
    }

    const std::string& path() const noexcept { return path_; }

    void start() {
        boost::asio::dispatch(strand_, [self = shared_from_this()] { self->waitForDatagrams(); });
    }

    // Removes the socket's name at once, so that no poster sends here any more, waits for a delivery in progress on
    // another thread, so that no block is handed to an observer's queue once this returns, and closes the socket on
    // its strand.
    void stop() {
        ::unlink(path_.c_str());
        {
            // Called from a block this receiver is delivering to, the delivery is this very call's caller.
            std::unique_lock lock(deliveryMutex_, std::defer_lock);
            if (!strand_.running_in_this_thread()) {
                lock.lock();
            }
            stopped_ = true;
        }
        boost::asio::dispatch(strand_, [self = shared_from_this()] {
            boost::system::error_code ignored;
            self->descriptor_.close(ignored);
        });
    }

private:
    void waitForDatagrams() {
        if (!descriptor_.is_open()) {
            return;
        }
        descriptor_.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                               [self = shared_from_this()](const boost::system::error_code& error) {
                                   if (error || !self->descriptor_.is_open()) {
                                       return;
                                   }
                                   self->readDatagrams();
                                   self->waitForDatagrams();
                               });
    }

    void readDatagrams() {
        for (;;) {
            // MSG_TRUNC makes the call report a datagram's whole length, so an oversized one is recognised and
            // dropped rather than delivered cut short.
            const ssize_t length =
                ::recv(descriptor_.native_handle(), buffer_.data(), buffer_.size(), MSG_DONTWAIT | MSG_TRUNC);
            if (length < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (static_cast<std::size_t>(length) > maximumNameLength) {
                continue;
            }
            const std::lock_guard lock(deliveryMutex_);
            const auto observers = observers_.lock();
            if (stopped_ || !observers) {
                return;
            }
            observers->deliver(Notification{std::string(buffer_.data(), static_cast<std::size_t>(length))});
        }
    }

    const std::string path_;
    const std::weak_ptr<NotificationObservers> observers_;
    std::mutex deliveryMutex_;
    bool stopped_ = false; // guarded by deliveryMutex_
    const Strand strand_;
    boost::asio::posix::stream_descriptor descriptor_;
    std::array<char, maximumNameLength + 1> buffer_{};
};

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter() {
    static auto* center = new DistributedNotificationCenter(defaultDirectory(), true);
    return *center;
}

std::string DistributedNotificationCenter::defaultDirectory() {
    return FileSystem::appendingPathComponent(PrivateDirectory::runtimePath(), "notifications");
}

DistributedNotificationCenter::DistributedNotificationCenter(std::string directory)
    : DistributedNotificationCenter(std::move(directory), false) {}

DistributedNotificationCenter::DistributedNotificationCenter(std::string directory, bool prepareParent)
    : directory_(std::move(directory)), prepareParent_(prepareParent) {}

DistributedNotificationCenter::~DistributedNotificationCenter() {
    observers()->removeAll();
    const std::lock_guard lock(mutex_);
    if (receiver_) {
        receiver_->stop();
    }
}

std::optional<std::string> DistributedNotificationCenter::usableDirectory(bool create) const {
    // Whoever owns the folder above could swap ours for another: the default centre's parent, the runtime folder,
    // must be as private as the folder itself.
    if (prepareParent_) {
        const std::size_t slash = directory_.find_last_of('/');
        if (slash == std::string::npos || slash == 0 ||
            !PrivateDirectory::prepare(directory_.substr(0, slash), create)) {
            return std::nullopt;
        }
    }
    return PrivateDirectory::prepare(directory_, create);
}

NotificationCenter::ObserverID DistributedNotificationCenter::addObserver(std::optional<std::string> name,
                                                                          std::optional<Executor> queue, Block block) {
    const ObserverID id = NotificationCenter::addObserver(std::move(name), std::move(queue), std::move(block));
    startReceiver();
    return id;
}

void DistributedNotificationCenter::startReceiver() {
    const std::lock_guard lock(mutex_);
    if (receiver_) {
        return;
    }
    const std::optional<std::string> directory = usableDirectory(true);
    if (!directory) {
        return;
    }
    FileHandle socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket) {
        return;
    }
    const std::string path = FileSystem::appendingPathComponent(*directory, newReceiverName());
    const std::optional<sockaddr_un> address = socketAddress(path);
    if (!address || ::bind(socket.descriptor(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        return;
    }
    receiver_ = std::make_shared<Receiver>(std::move(socket), path, observers());
    receiver_->start();
}

std::optional<std::string> DistributedNotificationCenter::receiverPath() const {
    const std::lock_guard lock(mutex_);
    if (!receiver_) {
        return std::nullopt;
    }
    return receiver_->path();
}

void DistributedNotificationCenter::post(std::string_view name) {
    if (name.size() > maximumNameLength) {
        return;
    }
    const std::optional<std::string> directory = usableDirectory(false);
    if (!directory) {
        return;
    }
    std::vector<std::string> entries;
    try {
        entries = FileSystem::contentsOfDirectory(*directory);
    } catch (const std::exception&) {
        return;
    }
    // A socket of its own for each post: a datagram waiting in a receiver's queue counts against its sender's send
    // buffer until it is read, so one socket kept for every post would fill up behind a receiver that has stopped
    // reading, and then no post would reach anyone.
    const FileHandle sender(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sender) {
        return;
    }
    for (const std::string& entry : entries) {
        if (!isReceiverName(entry)) {
            continue;
        }
        const std::string path = FileSystem::appendingPathComponent(*directory, entry);
        const std::optional<sockaddr_un> address = socketAddress(path);
        if (!address) {
            continue;
        }
        ssize_t sent;
        do {
            sent = ::sendto(sender.descriptor(), name.data(), name.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
        } while (sent < 0 && errno == EINTR);
        // Refused: nobody holds that socket any more, its process has ended. A full receiver (EAGAIN) misses this
        // one notification and keeps its socket.
        if (sent < 0 && errno == ECONNREFUSED && isSocket(path)) {
            ::unlink(path.c_str());
        }
    }
}

} // namespace platform
