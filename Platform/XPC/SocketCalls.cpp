/*
 * Implements the socket wrappers over Linux system calls, turning each failure into a
 * system-category error_code returned in a Result rather than thrown. New sockets get SOCK_CLOEXEC
 * and SOCK_NONBLOCK as they are made, and every send goes through sendMessage with MSG_NOSIGNAL
 * and MSG_DONTWAIT. Descriptors travel as SCM_RIGHTS control messages: send attaches a frame's
 * endpoints only to the write that starts the frame, and receive wraps every descriptor that
 * arrives in a FileHandle. No call keeps state for a later one.
 */
#include "Platform/XPC/SocketCalls.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <string_view>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::xpc {

namespace {

// As many descriptors as the kernel lets one message carry (SCM_MAX_FD).
constexpr std::size_t maximumDescriptorsPerRead = 253;
// The most pieces one send gathers: the frame is asked to fill at most this many iovec slots, and
// bytes past them go out in a later call with a larger `from`.
constexpr std::size_t maximumSegments = 64;

// Reads errno, so it must come right after the failing call, before anything else can overwrite
// it.
boost::system::error_code lastError() noexcept {
    return {errno, boost::system::system_category()};
}

boost::system::error_code errorOf(int errorNumber) noexcept {
    return {errorNumber, boost::system::system_category()};
}

// The path is copied with its terminating NUL, so it must be shorter than sun_path (108 bytes on
// Linux): a 107-character path fits, a 108-character one is refused. An empty path is refused as
// well. Callers turn false into ENAMETOOLONG.
bool fillAddress(sockaddr_un& address, const std::string& path) noexcept {
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A message of the one piece `vector`, with `control` as the room for the descriptors it carries.
msghdr singlePieceMessage(iovec& vector, char* control, std::size_t controlSize) noexcept {
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = controlSize;
    return message;
}

// Sends without blocking and without SIGPIPE for a peer that has gone, again when a signal interrupts.
SocketCalls::Result<std::size_t> sendMessage(int socket, const msghdr& message) noexcept {
    ssize_t written = 0;
    do {
        written = ::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        return lastError();
    }
    // This may be fewer bytes than were offered; the caller resumes with `from` advanced by this
    // count.
    return static_cast<std::size_t>(written);
}

} // namespace

// On Linux EWOULDBLOCK equals EAGAIN, so one comparison covers both. The category check keeps an
// error of another category with the same number from counting.
bool SocketCalls::wouldBlock(const boost::system::error_code& error) noexcept {
    return error.value() == EAGAIN && error.category() == boost::system::system_category();
}

// Any getsockopt failure, such as a descriptor that is not a socket, gives false. The domain is
// checked before the type.
bool SocketCalls::isUnixSocketOfType(int descriptor, Type type) noexcept {
    int domain = 0, socketType = 0;
    socklen_t length = sizeof(domain);
    if (::getsockopt(descriptor, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 || domain != AF_UNIX) {
        return false;
    }
    length = sizeof(socketType);
    if (::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &socketType, &length) != 0) {
        return false;
    }
    return socketType == (type == stream ? SOCK_STREAM : SOCK_SEQPACKET);
}

// SO_PEERCRED reports the peer as it was when it connected or made the pair; its group is dropped
// here.
SocketCalls::Result<SocketCalls::Credentials> SocketCalls::peerCredentials(int descriptor) noexcept {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return lastError();
    }
    return Credentials{credentials.pid, credentials.uid};
}

std::uint32_t SocketCalls::effectiveUserIdentifier() noexcept {
    return ::geteuid();
}

SocketCalls::Result<std::size_t> SocketCalls::send(int descriptor, const OutgoingFrame& frame,
                                                   std::size_t from) noexcept {
    OutgoingFrame::Segment segments[maximumSegments];
    iovec vectors[maximumSegments];
    const std::size_t count = frame.segments(from, segments, maximumSegments);
    for (std::size_t index = 0; index < count; ++index) {
        vectors[index] = {const_cast<void*>(segments[index].base), segments[index].length};
    }
    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = count;
    // Aligned storage for the descriptors of one frame.
    union {
        cmsghdr header;
        char bytes[CMSG_SPACE(sizeof(int) * maximumDescriptorsPerRead)];
    } control{};
    const auto& endpoints = frame.endpoints();
    // Descriptors ride only on the write that starts the frame, so a resumed write never sends
    // them twice. For example, if the first call writes 600 of 1000 bytes, the call with `from`
    // 600 carries no control data.
    if (from == 0 && !endpoints.empty()) {
        // More endpoints than one receive has room for are refused before any byte is sent.
        if (endpoints.size() > maximumDescriptorsPerRead) {
            return errorOf(EINVAL);
        }
        const std::size_t size = sizeof(int) * endpoints.size();
        message.msg_control = control.bytes;
        // msg_controllen counts the padded space, while cmsg_len counts the header and payload
        // without trailing padding.
        message.msg_controllen = CMSG_SPACE(size);
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(size);
        auto* slots = reinterpret_cast<unsigned char*>(CMSG_DATA(header));
        for (std::size_t index = 0; index < endpoints.size(); ++index) {
            const int handle = endpoints[index].nativeHandle();
            // memcpy avoids assuming that CMSG_DATA is aligned for int. The kernel installs new
            // descriptors in the receiver, and the sender's own descriptors stay open.
            std::memcpy(slots + index * sizeof(int), &handle, sizeof(int));
        }
    }
    return sendMessage(descriptor, message);
}

SocketCalls::Result<SocketCalls::Received> SocketCalls::receive(int descriptor, std::span<std::uint8_t> into,
                                                                std::vector<platform::FileHandle>& descriptors) {
    iovec vector{into.data(), into.size()};
    union {
        cmsghdr header;
        char bytes[CMSG_SPACE(sizeof(int) * maximumDescriptorsPerRead)];
    } control{};
    msghdr message = singlePieceMessage(vector, control.bytes, sizeof(control.bytes));
    // MSG_CMSG_CLOEXEC sets close-on-exec on the received descriptors atomically. The control
    // buffer has room for the same 253 descriptors that send allows.
    const ssize_t received = ::recvmsg(descriptor, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (received < 0) {
        return lastError();
    }
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        // The payload length divided by the size of int gives the count: 12 payload bytes mean 3
        // descriptors.
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const auto* slots = reinterpret_cast<const unsigned char*>(CMSG_DATA(header));
        for (std::size_t index = 0; index < count; ++index) {
            int handle;
            std::memcpy(&handle, slots + index * sizeof(int), sizeof(int));
            // Each descriptor is appended as a FileHandle at once, so all of them reach the
            // caller's vector, even ones the caller then has no frame for.
            descriptors.emplace_back(handle);
        }
    }
    // MSG_CTRUNC means the kernel dropped descriptors that did not fit in the control buffer.
    return Received{static_cast<std::size_t>(received), (message.msg_flags & MSG_CTRUNC) != 0};
}

SocketCalls::Result<std::pair<platform::FileHandle, platform::FileHandle>> SocketCalls::socketPair(Type type) noexcept {
    int ends[2];
    // Both ends get close-on-exec and non-blocking in the same call, with no window between
    // creation and setting the flags.
    const int kind = (type == stream ? SOCK_STREAM : SOCK_SEQPACKET) | SOCK_CLOEXEC | SOCK_NONBLOCK;
    if (::socketpair(AF_UNIX, kind, 0, ends) != 0) {
        return lastError();
    }
    return std::pair{platform::FileHandle(ends[0]), platform::FileHandle(ends[1])};
}

SocketCalls::Result<void> SocketCalls::sendDescriptor(int socket, int descriptor) noexcept {
    char byte = 0;
    // The one zero byte exists because control data must travel with at least one data byte.
    iovec vector{&byte, 1};
    union {
        cmsghdr header;
        char bytes[CMSG_SPACE(sizeof(int))];
    } control{};
    msghdr message = singlePieceMessage(vector, control.bytes, sizeof(control.bytes));
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    // The descriptor stays open here; the caller still owns it.
    std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
    // Because the send does not block, a full socket makes this fail with EAGAIN.
    if (const auto sent = sendMessage(socket, message); !sent) {
        return sent.error();
    }
    return {};
}

SocketCalls::Result<platform::FileHandle> SocketCalls::connect(const std::string& path) noexcept {
    sockaddr_un address{};
    if (!fillAddress(address, path)) {
        return errorOf(ENAMETOOLONG);
    }
    platform::FileHandle socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket) {
        return lastError();
    }
    int result;
    do {
        result = ::connect(socket.descriptor(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // A full backlog (EAGAIN) is not retried: the caller reports the service as unreachable.
        return lastError();
    }
    return socket;
}

SocketCalls::Result<platform::FileHandle> SocketCalls::streamSocket() noexcept {
    platform::FileHandle socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket) {
        return lastError();
    }
    return socket;
}

SocketCalls::Result<void> SocketCalls::bind(int socket, const std::string& path) noexcept {
    sockaddr_un address{};
    if (!fillAddress(address, path)) {
        return errorOf(ENAMETOOLONG);
    }
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return lastError();
    }
    return {};
}

SocketCalls::Result<void> SocketCalls::listen(int socket) noexcept {
    // SOMAXCONN asks for the largest backlog the system allows.
    if (::listen(socket, SOMAXCONN) != 0) {
        return lastError();
    }
    return {};
}

SocketCalls::Result<platform::FileHandle> SocketCalls::accept(int listening) noexcept {
    for (;;) {
        // accept4 puts close-on-exec and non-blocking on the new socket atomically; the peer's
        // address is not wanted.
        const int accepted = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (accepted >= 0) {
            return platform::FileHandle(accepted);
        }
        // A client that gave up while waiting is no reason to stop.
        if (errno != EINTR && errno != ECONNABORTED) {
            // EAGAIN, when no connection is waiting, also leaves here.
            return lastError();
        }
    }
}

SocketCalls::Result<platform::FileHandle> SocketCalls::duplicate(int descriptor) noexcept {
    // F_DUPFD_CLOEXEC takes the lowest free descriptor that is at least 3, so the copy never lands
    // on a closed standard input, output or error.
    platform::FileHandle copy(::fcntl(descriptor, F_DUPFD_CLOEXEC, 3));
    if (!copy) {
        return lastError();
    }
    return copy;
}

SocketCalls::Result<std::uint64_t> SocketCalls::freeDescriptors() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return lastError();
    }
    // opendir itself opens a descriptor, and that descriptor shows up in the listing; `own` keeps
    // it out of the count.
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return lastError();
    }
    const int own = ::dirfd(folder);
    // Only descriptors below the limit take slots that could be opened; ones opened before it was lowered do not.
    std::uint64_t taken = 0;
    // Each call reads its own folder stream, which readdir keeps apart from every other.
    while (const dirent* entry = ::readdir(folder)) { // NOLINT(concurrency-mt-unsafe)
        const std::string_view name(entry->d_name);
        std::uint64_t descriptor = 0;
        // from_chars rejects "." and "..", and the end check rejects names with trailing
        // characters.
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), descriptor);
        if (error == std::errc() && end == name.data() + name.size() && descriptor != static_cast<std::uint64_t>(own) &&
            descriptor < limit.rlim_cur) {
            ++taken;
        }
    }
    ::closedir(folder);
    // For example, a limit of 1024 with 30 descriptors counted gives 994. If the count reaches the
    // limit, the result stops at 0 instead of wrapping.
    return std::uint64_t{limit.rlim_cur > taken ? limit.rlim_cur - taken : 0};
}

SocketCalls::Result<void> SocketCalls::makeNonBlocking(int descriptor) noexcept {
    // Reading the flags first keeps the other status flags when O_NONBLOCK is added.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) {
        return lastError();
    }
    return {};
}

SocketCalls::Result<void> SocketCalls::setSendBuffer(int descriptor, std::size_t bytes) noexcept {
    // setsockopt takes an int, so larger requests are clamped: 4 GiB becomes 2147483647.
    const int size = static_cast<int>(std::min<std::size_t>(bytes, std::numeric_limits<int>::max()));
    if (::setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) != 0) {
        return lastError();
    }
    return {};
}

} // namespace platform::xpc
