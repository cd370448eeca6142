#include "Platform/AppKit/LinuxRunningApplication.hpp"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

LinuxRunningApplication::LinuxRunningApplication(ProcessIdentifier processIdentifier, FileHandle pidfd,
                                                 std::optional<std::string> bundleIdentifier, URL bundleURL,
                                                 URL executableURL)
    : processIdentifier_(processIdentifier), pidfd_(std::move(pidfd)), bundleIdentifier_(std::move(bundleIdentifier)),
      bundleURL_(std::move(bundleURL)), executableURL_(std::move(executableURL)) {}

bool LinuxRunningApplication::isTerminated() const {
    // A pidfd turns readable when its process has exited, whether or not it has been reaped yet.
    pollfd request{pidfd_.descriptor(), POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&request, 1, 0);
        if (ready >= 0) {
            return ready > 0;
        }
        if (errno != EINTR) {
            // A pidfd that cannot be asked can no longer vouch for its process.
            return true;
        }
    }
}

bool LinuxRunningApplication::activate(unsigned /*options*/) {
    return !isTerminated();
}

bool LinuxRunningApplication::forceTerminate() {
    // An exited process that is not reaped yet still accepts signals; it has ended all the same.
    if (isTerminated()) {
        return false;
    }
    return ::syscall(SYS_pidfd_send_signal, pidfd_.descriptor(), SIGKILL, nullptr, 0) == 0;
}

} // namespace platform
