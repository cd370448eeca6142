#pragma once
#include "Platform/Foundation/FileHandle.hpp"
#include "Platform/XPC/OutgoingFrame.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform::xpc {

// Thin wrappers of the socket system calls the transport makes: non-blocking, close-on-exec, never raising SIGPIPE.
// Calls on the data path report errors as negative errno values instead of throwing; set-up calls throw XPCError.
// Stateless: any thread may call them.
class SocketCalls {
public:
    SocketCalls() = delete;

    enum Type { stream, seqpacket };

    struct Credentials {
        std::int32_t processIdentifier;
        std::uint32_t userIdentifier;
    };

    static bool isUnixSocketOfType(int descriptor, Type type) noexcept;
    // The credentials of the process that made the peer's end (SO_PEERCRED).
    static std::optional<Credentials> peerCredentials(int descriptor) noexcept;
    static std::uint32_t effectiveUserIdentifier() noexcept;

    // Writes as much of the frame after its first `from` bytes as the socket takes now. The frame's descriptors go
    // with its first byte, and a write never carries bytes of two frames, so the reader can tell whose they are.
    // Returns the bytes written or -errno (-EAGAIN when the socket is full).
    static std::ptrdiff_t send(int descriptor, const OutgoingFrame& frame, std::size_t from) noexcept;
    // Reads what is there into `into`, taking received descriptors close-on-exec into `descriptors`. Returns the
    // bytes read (0 at the end of the stream) or -errno. `controlTruncated` reports descriptors lost for lack of room.
    static std::ptrdiff_t receive(int descriptor, std::span<std::uint8_t> into,
                                  std::vector<platform::FileHandle>& descriptors, bool& controlTruncated);

    // A connected pair of Unix sockets, both ends non-blocking.
    static std::pair<platform::FileHandle, platform::FileHandle> socketPair(Type type);
    // One byte with one descriptor attached: a connection request through an endpoint. 0 or -errno.
    static int sendDescriptor(int socket, int descriptor) noexcept;
    // Connects a non-blocking stream socket to the path; the error is an errno value.
    static platform::FileHandle connect(const std::string& path, int& error) noexcept;
    // A listening stream socket bound to the path, which must be free.
    static platform::FileHandle listen(const std::string& path);
    // A connection waiting on a listening socket, non-blocking; none with `error` set (EAGAIN when none waits).
    static platform::FileHandle accept(int listening, int& error) noexcept;
    static platform::FileHandle duplicate(int descriptor);
    // How many more descriptors the process could open now, as its limit and the descriptors it holds say; 0 when
    // that cannot be learnt (also when not even the one descriptor needed to look is left). Takes no slot but that
    // one, so that other threads find what it counted.
    static std::uint64_t freeDescriptors() noexcept;
    static void makeNonBlocking(int descriptor);
};

} // namespace platform::xpc
