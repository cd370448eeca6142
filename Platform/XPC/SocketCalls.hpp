#pragma once
#include "Platform/Foundation/FileHandle.hpp"
#include "Platform/XPC/OutgoingFrame.hpp"

#include <boost/system/result.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform::xpc {

// Thin wrappers of the socket system calls the transport makes: non-blocking, close-on-exec, never raising SIGPIPE.
// One convention for every call that can fail: it returns a Result, the value or the errno it failed with (in the
// system category), and never throws. On the data path a failure is an expected outcome (a full socket, a peer gone)
// that must cost no exception; at set-up the caller knows what the failure means (a service out of reach, a name that
// cannot be owned) and turns it into its own XPCError. Stateless: any thread may call them.
class SocketCalls {
public:
    SocketCalls() = delete;

    template <typename T> using Result = boost::system::result<T>;

    enum Type { stream, seqpacket };

    struct Credentials {
        std::int32_t processIdentifier;
        std::uint32_t userIdentifier;
    };
    struct Received {
        std::size_t bytes;     // 0 at the end of the stream
        bool controlTruncated; // descriptors were lost for lack of room
    };

    // Whether the errno of a failed call is EAGAIN: the socket is full, or empty.
    static bool wouldBlock(const boost::system::error_code& error) noexcept;

    static bool isUnixSocketOfType(int descriptor, Type type) noexcept;
    // The credentials of the process that made the peer's end (SO_PEERCRED).
    static Result<Credentials> peerCredentials(int descriptor) noexcept;
    static std::uint32_t effectiveUserIdentifier() noexcept;

    // Writes as much of the frame after its first `from` bytes as the socket takes now, and says how much. The
    // frame's descriptors go with its first byte, and a write never carries bytes of two frames, so the reader can tell
    // whose they are.
    static Result<std::size_t> send(int descriptor, const OutgoingFrame& frame, std::size_t from) noexcept;
    // Reads what is there into `into`, appending received descriptors, taken close-on-exec, to `descriptors`.
    static Result<Received> receive(int descriptor, std::span<std::uint8_t> into,
                                    std::vector<platform::FileHandle>& descriptors);

    // A connected pair of Unix sockets, both ends non-blocking.
    static Result<std::pair<platform::FileHandle, platform::FileHandle>> socketPair(Type type) noexcept;
    // One byte with one descriptor attached: a connection request through an endpoint.
    static Result<void> sendDescriptor(int socket, int descriptor) noexcept;
    // Connects a non-blocking stream socket to the path; a path too long for a socket address is ENAMETOOLONG.
    static Result<platform::FileHandle> connect(const std::string& path) noexcept;
    // A listening socket is made in three steps, so that the caller can say which one failed.
    static Result<platform::FileHandle> streamSocket() noexcept;
    // Binds to the path, which must be free; a path too long for a socket address is ENAMETOOLONG.
    static Result<void> bind(int socket, const std::string& path) noexcept;
    static Result<void> listen(int socket) noexcept;
    // A connection waiting on a listening socket, non-blocking (EAGAIN when none waits).
    static Result<platform::FileHandle> accept(int listening) noexcept;
    static Result<platform::FileHandle> duplicate(int descriptor) noexcept;
    // How many more descriptors the process could open now, as its limit and the descriptors it holds say. Takes no
    // slot but the one needed to look, so that other threads find what it counted.
    static Result<std::uint64_t> freeDescriptors() noexcept;
    static Result<void> makeNonBlocking(int descriptor) noexcept;
    // Asks for a send buffer of `bytes` (SO_SNDBUF); the kernel caps the request at its own limit for unprivileged
    // processes (net.core.wmem_max) without saying so.
    static Result<void> setSendBuffer(int descriptor, std::size_t bytes) noexcept;
};

} // namespace platform::xpc
