#include "Platform/XPC/ServiceDirectory.hpp"

#include "Platform/Foundation/PrivateDirectory.hpp"
#include "Platform/XPC/XPCError.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::xpc {

std::string ServiceDirectory::path() {
    return PrivateDirectory::runtimePath();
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
    if (!PrivateDirectory::prepare(directory, false)) {
        throw XPCError(XPCError::Code::unsafeServiceDirectory,
            "The service folder " + directory + " is missing or not a folder of this user with mode 0700");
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
