/*
 * Finds and checks the folder of named services and builds socket paths inside it. prepare
 * delegates to PrivateDirectory::prepareRuntime and turns an empty result into an
 * unsafeServiceDirectory error naming one or both candidates. socketPath accepts a name only if it
 * is a single path component that fits a socket address.
 */
#include "Platform/XPC/ServiceDirectory.hpp"

#include "Platform/Foundation/PrivateDirectory.hpp"
#include "Platform/XPC/XPCError.hpp"

#include <optional>

namespace platform::xpc {

std::string ServiceDirectory::path() {
    return PrivateDirectory::runtimePath();
}

std::string ServiceDirectory::prepare(bool create) {
    return prepare(PrivateDirectory::RuntimeCandidates::current(), create);
}

std::string ServiceDirectory::prepare(const PrivateDirectory::RuntimeCandidates& candidates, bool create) {
    if (std::optional<std::string> directory = PrivateDirectory::prepareRuntime(candidates, create)) {
        return *directory;
    }
    // With candidates "/a" and "/b", the message reads "The service folders /a and /b are missing
    // or not a folder of this user with mode 0700".
    std::string folders = candidates.first;
    if (candidates.second) {
        folders += " and " + *candidates.second;
    }
    throw XPCError(
        XPCError::Code::unsafeServiceDirectory,
        (candidates.second ? "The service folders " + folders + " are" : "The service folder " + folders + " is") +
            " missing or not a folder of this user with mode 0700");
}

std::string ServiceDirectory::socketPath(const std::string& directory, std::string_view name) {
    // The name must be one entry directly inside the directory, so separators, NUL and the dot
    // entries are refused.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        throw XPCError(XPCError::Code::invalidServiceName, "\"" + std::string(name) + "\" is not a valid service name");
    }
    std::string socket = directory + "/" + std::string(name);
    // The limit counts the directory and the slash. A 100-character directory allows names of up
    // to 6 characters (100 + 1 + 6 = 107).
    if (socket.size() > maximumSocketPathLength) {
        throw XPCError(XPCError::Code::invalidServiceName,
                       "The service name \"" + std::string(name) + "\" is too long for a socket in " + directory);
    }
    return socket;
}

} // namespace platform::xpc
