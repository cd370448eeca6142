#pragma once
#include "Platform/Foundation/PrivateDirectory.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::xpc {

// The folder of named services: "$XDG_RUNTIME_DIR/xpc" when that variable holds an absolute path, else
// "/tmp/xpc-<uid>", or "<home>/.xpc" when another user has taken that name in /tmp first (the rule of
// PrivateDirectory::prepareRuntime, which services and clients share). Another user must not be able to put a socket
// where we would connect or bind, so a folder is used only when it is a real folder (not a link) owned by us with
// mode 0700. Stateless.
class ServiceDirectory {
public:
    ServiceDirectory() = delete;

    // The longest socket path a Unix socket address holds.
    static constexpr std::size_t maximumSocketPathLength = 107;

    static std::string path();
    // The folder, made with mode 0700 first when `create` and it is missing. Throws XPCError (unsafeServiceDirectory)
    // when it is missing or not safe to use.
    static std::string prepare(bool create);
    static std::string prepare(const PrivateDirectory::RuntimeCandidates& candidates, bool create);
    // The socket path of the name inside `directory`. Throws XPCError (invalidServiceName) for a name that is empty,
    // "." or "..", holds '/' or NUL, or makes a path too long for a socket address.
    static std::string socketPath(const std::string& directory, std::string_view name);
};

} // namespace platform::xpc
