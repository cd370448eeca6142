/*
 * Picks and checks the user's private socket folder. current() turns the environment into one or
 * two candidate paths. runtimePath() chooses among them without making anything, and
 * prepareRuntime() tries prepare() on the first candidate, then the second. prepare() is the only
 * place that judges a folder. It uses lstat, so a symbolic link is judged as itself and never as
 * its target.
 */
#include "Platform/Foundation/PrivateDirectory.hpp"

#include "Platform/Foundation/HomeDirectory.hpp"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A lone "/" is kept so the root stays a path; "/run/user/5//" becomes "/run/user/5".
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Avoids a double slash at the root: "/" and "xpc" give "/xpc".
std::string inside(const std::string& folder, const char* name) {
    return folder == "/" ? std::string("/") + name : folder + "/" + name;
}

// True only when lstat fails with ENOENT. Any other failure, such as EACCES or ENOTDIR, counts as
// present, so runtimePath goes on to test the folder with prepare.
bool missing(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

} // namespace

PrivateDirectory::RuntimeCandidates PrivateDirectory::RuntimeCandidates::current() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty or relative XDG_RUNTIME_DIR is ignored, and the /tmp and home pair is used instead.
    if (runtime != nullptr && runtime[0] == '/') {
        return {inside(withoutTrailingSlashes(runtime), "xpc"), std::nullopt};
    }
    return {"/tmp/xpc-" + std::to_string(::geteuid()), inside(withoutTrailingSlashes(homeDirectory()), ".xpc")};
}

std::string PrivateDirectory::runtimePath() {
    return runtimePath(RuntimeCandidates::current());
}

std::string PrivateDirectory::runtimePath(const RuntimeCandidates& candidates) {
    // The first candidate wins when there is no second, when it is still missing (a service may
    // make it later), or when it already passes prepare. Only a first that exists but fails the
    // check leads to the second.
    if (!candidates.second || missing(candidates.first) || prepare(candidates.first, false)) {
        return candidates.first;
    }
    return *candidates.second;
}

std::optional<std::string> PrivateDirectory::prepareRuntime(bool create) {
    return prepareRuntime(RuntimeCandidates::current(), create);
}

std::optional<std::string> PrivateDirectory::prepareRuntime(const RuntimeCandidates& candidates, bool create) {
    if (std::optional<std::string> first = prepare(candidates.first, create)) {
        return first;
    }
    if (!candidates.second) {
        return std::nullopt;
    }
    return prepare(*candidates.second, create);
}

std::optional<std::string> PrivateDirectory::prepare(const std::string& path, bool create) {
    // A failed mkdir, for example EEXIST, is not an error here; the lstat checks below decide
    // whether an existing folder may be used.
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
    // The 07777 mask keeps the setuid, setgid and sticky bits, so a mode such as 01700 is rejected
    // as well.
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 07777) != 0700) {
        return std::nullopt;
    }
    return path;
}

} // namespace platform
