/*
 * Serves cached Info.plist dictionaries. Each request stats the file again and parses it only when
 * the stamp of device, inode, size and modification time differs from the stored one.
 */
#include "Platform/AppKit/InfoPlistCache.hpp"

#include "Platform/Foundation/Bundle.hpp"

#include <sys/stat.h>

namespace platform {

std::shared_ptr<const PropertyListDictionary> InfoPlistCache::infoDictionary(const std::string& path) {
    // One shared empty dictionary answers every missing file, so callers always get a non-null
    // pointer.
    static const auto empty = std::make_shared<const PropertyListDictionary>();
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        // A vanished file drops its entry, so a new file later created at that path is read
        // afresh.
        const std::lock_guard lock(mutex_);
        entries_.erase(path);
        return empty;
    }
    const Stamp stamp{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                      static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
                      static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
    {
        const std::lock_guard lock(mutex_);
        const auto found = entries_.find(path);
        if (found != entries_.end() && found->second.stamp == stamp) {
            return found->second.info;
        }
    }
    // Parsing runs outside the lock. Two threads that miss at once both parse, and the later
    // insert replaces the earlier one.
    auto info = std::make_shared<const PropertyListDictionary>(Bundle::readInfoDictionary(path));
    const std::lock_guard lock(mutex_);
    entries_.insert_or_assign(path, Entry{stamp, info});
    return info;
}

} // namespace platform
