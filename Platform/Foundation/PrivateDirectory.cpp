#include "Platform/Foundation/PrivateDirectory.hpp"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string PrivateDirectory::runtimePath() {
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

std::optional<std::string> PrivateDirectory::prepare(const std::string& path, bool create) {
    if (create && ::mkdir(path.c_str(), 0700) == 0) {
        // The umask may have taken bits away; the mode must be exactly 0700.
        if (::chmod(path.c_str(), 0700) != 0) {
            return std::nullopt;
        }
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 07777) != 0700) {
        return std::nullopt;
    }
    return path;
}

} // namespace platform
