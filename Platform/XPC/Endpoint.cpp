#include "Platform/XPC/Endpoint.hpp"

#include "Platform/XPC/XPCError.hpp"

#include <cerrno>
#include <poll.h>
#include <sys/stat.h>

namespace platform::xpc {

struct Endpoint::Handle {
    platform::FileHandle descriptor;
    // The socket's identity, so that descriptors received separately for one listener compare equal.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

Endpoint Endpoint::adopt(platform::FileHandle descriptor) {
    auto handle = std::make_shared<Handle>();
    struct stat status {};
    if (::fstat(descriptor.descriptor(), &status) != 0) {
        throw XPCError::systemFailure("fstat of an endpoint", errno);
    }
    handle->device = status.st_dev;
    handle->inode = status.st_ino;
    handle->descriptor = std::move(descriptor);
    return Endpoint(std::move(handle));
}

bool Endpoint::isListenerAlive() const {
    // The listener's end closing shuts our end down both ways, which poll reports as a hang-up.
    pollfd entry{handle_->descriptor.descriptor(), POLLRDHUP, 0};
    int result;
    do {
        result = ::poll(&entry, 1, 0);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        return false;
    }
    return (entry.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) == 0;
}

int Endpoint::nativeHandle() const noexcept {
    return handle_->descriptor.descriptor();
}

bool operator==(const Endpoint& a, const Endpoint& b) noexcept {
    return a.handle_ == b.handle_ || (a.handle_->device == b.handle_->device && a.handle_->inode == b.handle_->inode);
}

} // namespace platform::xpc
