#include "Platform/XPC/ServiceDirectory.hpp"

#include "Platform/XPC/XPCError.hpp"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::xpc {

std::string ServiceDirectory::path() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        std::string directory(runtime);
        while (directory.size() > 1 && directory.back() == '/') {
            directory.pop_back();
        }
        return directory == "/" ? "/xpc" : directory + "/xpc";
    }
    return "/tmp/xpc-" + std::to_string(::geteuid());
}

std::string ServiceDirectory::prepare(bool create) {
    std::string directory = path();
    if (create && ::mkdir(directory.c_str(), 0700) == 0) {
        // The umask may have taken bits away; the mode must be exactly 0700.
        if (::chmod(directory.c_str(), 0700) != 0) {
            throw XPCError::systemFailure("chmod of " + directory, errno);
        }
    } else if (create && errno != EEXIST) {
        throw XPCError(XPCError::Code::unsafeServiceDirectory,
            "Cannot make the service folder " + directory + ": " + XPCError::systemFailure("mkdir", errno).localizedDescription());
    }
    struct stat status {};
    if (::lstat(directory.c_str(), &status) != 0) {
        throw XPCError(XPCError::Code::unsafeServiceDirectory, "The service folder " + directory + " is missing");
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 07777) != 0700) {
        throw XPCError(XPCError::Code::unsafeServiceDirectory,
            "The service folder " + directory + " is not a folder of this user with mode 0700");
    }
    return directory;
}

std::string ServiceDirectory::socketPath(const std::string& directory, std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        throw XPCError(XPCError::Code::invalidServiceName, "\"" + std::string(name) + "\" is not a valid service name");
    }
    std::string socket = directory + "/" + std::string(name);
    if (socket.size() > maximumSocketPathLength) {
        throw XPCError(XPCError::Code::invalidServiceName,
            "The service name \"" + std::string(name) + "\" is too long for a socket in " + directory);
    }
    return socket;
}

} // namespace platform::xpc
