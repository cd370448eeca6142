#pragma once
#include "Platform/Foundation/FileHandle.hpp"

#include <string>

namespace platform::xpc {

// Sockets handed over by systemd socket activation (sd_listen_fds). A listener for a service name adopts the
// passed listening socket bound to that name's path instead of binding one itself, so the service can be started on
// demand. Each passed socket is given out once; the process-wide record of that is guarded by a mutex, so any thread
// may call.
class SocketActivation {
public:
    SocketActivation() = delete;

    // The passed listening stream socket bound to `socketPath`, made close-on-exec and non-blocking; or no
    // descriptor when none was passed for it (or it was taken already).
    static platform::FileHandle take(const std::string& socketPath);
};

} // namespace platform::xpc
