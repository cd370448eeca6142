/*
 * Searches the sockets systemd passed to the process for a listening Unix stream socket bound to
 * socketPath, and hands out each socket at most once per process. Returns an empty handle when no
 * passed socket matches.
 */
#include "Platform/XPC/SocketActivation.hpp"

#include "Platform/XPC/SocketCalls.hpp"
#include "Platform/XPC/XPCError.hpp"

#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>

namespace platform::xpc {

platform::FileHandle SocketActivation::take(const std::string& socketPath) {
    // The mutex and set are shared by every call, so two listeners for the same path cannot both
    // take one descriptor.
    static std::mutex mutex;
    static std::set<int> taken;
    std::lock_guard lock(mutex);
    // The environment is left in place: every listener of the process looks at the same passed sockets.
    const int count = ::sd_listen_fds(0);
    for (int descriptor = SD_LISTEN_FDS_START; descriptor < SD_LISTEN_FDS_START + count; ++descriptor) {
        if (taken.count(descriptor) != 0) {
            continue;
        }
        // The arguments ask for a stream socket that is listening and bound to the given path; a
        // length of 0 means the path is read up to its NUL.
        if (::sd_is_socket_unix(descriptor, SOCK_STREAM, 1, socketPath.c_str(), 0) > 0) {
            // The descriptor is marked taken before the non-blocking step, which can throw, so a
            // failed descriptor is not offered again.
            taken.insert(descriptor);
            ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
            platform::FileHandle socket(descriptor);
            if (const auto made = SocketCalls::makeNonBlocking(descriptor); !made) {
                throw XPCError::systemFailure("fcntl", made.error());
            }
            return socket;
        }
    }
    return {};
}

} // namespace platform::xpc
