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

    // Where the user's runtime folder for sockets may be. With XDG_RUNTIME_DIR set, only "$XDG_RUNTIME_DIR/xpc": that
    // folder lies inside one of ours. Without it, "/tmp/xpc-<uid>", which any local user can make first (and so
    // keep us from using it), and then "<home>/.xpc", which only we can make.
    struct RuntimeCandidates {
        std::string first;
        std::optional<std::string> second;

        // From the environment: XDG_RUNTIME_DIR, the effective uid and the home folder (homeDirectory()).
        static RuntimeCandidates current();
    };

    // The user's runtime folder for sockets, the same one the XPC layer keeps its named services in: the first
    // candidate while it is missing or a private folder of ours, else the second. Makes nothing.
    static std::string runtimePath();
    static std::string runtimePath(const RuntimeCandidates& candidates);

    // The runtime folder, made first when `create`: the first candidate when it is (or, made now, becomes) a private
    // folder of ours, else the second under the same rule; nothing when neither is. A service and its clients agree:
    // the service makes the first when it can, a client looks for the first before the second, and neither folder
    // can be taken from us once it is ours.
    static std::optional<std::string> prepareRuntime(bool create);
    static std::optional<std::string> prepareRuntime(const RuntimeCandidates& candidates, bool create);

    // The folder at the path, made with mode 0700 first when `create` and it is missing (its parent must exist).
    // Nothing when it is missing, cannot be made, or is not safe to use as above.
    static std::optional<std::string> prepare(const std::string& path, bool create);
};

} // namespace platform
