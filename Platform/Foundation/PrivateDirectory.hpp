#pragma once
#include <optional>
#include <string>

namespace platform {

// Folders that only this user may write into, for sockets through which other processes of the user reach this
// one. Another user must never be able to put a socket where we would send or bind, so such a folder is used only
// when it is a real folder (not a link) owned by our effective user with mode 0700. Stateless: any thread may call.
class PrivateDirectory {
public:
    PrivateDirectory() = delete;

    // The user's runtime folder for sockets, the same one the XPC layer keeps its named services in:
    // "$XDG_RUNTIME_DIR/xpc" when that variable holds an absolute path, else "/tmp/xpc-<uid>".
    static std::string runtimePath();

    // The folder at the path, made with mode 0700 first when `create` and it is missing (its parent must exist).
    // Nothing when it is missing, cannot be made, or is not safe to use as above.
    static std::optional<std::string> prepare(const std::string& path, bool create);
};

} // namespace platform
