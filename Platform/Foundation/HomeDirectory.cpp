/*
 * Takes the home folder from the environment when that names an absolute path, else looks up the
 * real user id in the password database with the reentrant call, growing its buffer as needed.
 */
#include "Platform/Foundation/HomeDirectory.hpp"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

std::string homeDirectory() {
    // secure_getenv: a set-uid program must not be steered into another user's folder.
    if (const char* home = ::secure_getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit, so the buffer doubles, 4096 to 8192 and on up to 1
        // MiB; at that size a further ERANGE answers "/".
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error == 0 && found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
            return found->pw_dir;
        }
        return "/";
    }
}

} // namespace platform
