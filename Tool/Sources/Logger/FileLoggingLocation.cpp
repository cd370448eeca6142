/*
 * Builds the log folder path once from the home directory by appending three path components.
 */
#include "Logger/FileLoggingLocation.hpp"

#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/HomeDirectory.hpp"

namespace logger {

const std::string& FileLoggingLocation::path() {
    using platform::FileSystem;
    // A function-local static is initialised once, even under concurrent first calls, so a later
    // change of home directory is never seen.
    static const std::string path = FileSystem::appendingPathComponent(
        FileSystem::appendingPathComponent(FileSystem::appendingPathComponent(platform::homeDirectory(), "Library"),
                                           "Quillon"),
        "Logs");
    return path;
}

} // namespace logger
