#pragma once
#include "Platform/Foundation/PropertyListValue.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace platform {

// Info.plist dictionaries by file path, read again only when the file's identity, size or modification time has
// changed, so that scanning the running applications does not parse the same plists each time. Owned by a
// workspace; thread-safe (one mutex, never held while a file is read).
class InfoPlistCache {
public:
    // The dictionary of the file; empty when it is missing, unreadable, corrupt or not a dictionary.
    std::shared_ptr<const PropertyListDictionary> infoDictionary(const std::string& path);

private:
    struct Stamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modificationSeconds = 0;
        std::int64_t modificationNanoseconds = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    struct Entry {
        Stamp stamp;
        std::shared_ptr<const PropertyListDictionary> info;
    };

    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

} // namespace platform
