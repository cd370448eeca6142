#pragma once
#include "Platform/AppKit/Environment.hpp"
#include "Platform/AppKit/Image.hpp"
#include "Platform/Foundation/URL.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {
class URLSession;
} // namespace platform

namespace cache {

// The signed-in user's avatar picture for the product's user interface. The picture is downloaded from the one
// address the product keeps in the shared preference suite under "useravatarurlkey" (the user name only keys the
// cache and labels the traces), kept in memory as the bytes received, and shown as an image, with the system symbol
// "person.circle" whenever there is no usable picture. Nothing fails towards the caller; what happens is told only
// in trace lines on standard output.
//
// A download that goes its time-out without receiving data fails (a slow one that keeps receiving does not), and so
// does one whose body passes maximumBodySize. The cached bytes are shared, never copied out: they are immutable, and
// a reader keeps them alive after the entry is replaced or removed.
//
// Not an actor: the cache is a locked map, so every member may be called from any thread. The downloads start on the
// global pool, off the caller's thread, wait for the server without holding a thread, and resume the caller on its
// own executor; none is ever cancelled. shared() is made once, on first use from any thread, and lives until the
// process ends; tests make their own on a test environment.
class AvatarCache {
public:
    // Where the address is kept and how the picture is fetched, the cache's own. Everything referred to must outlive
    // the cache.
    struct Source {
        // The suite that holds the address, named anew at each download.
        std::function<std::string()> suiteName;
        // Where the suite's file lies; empty: the user's preferences folder, looked up at each download.
        std::string preferencesDirectory;
        platform::URLSession& session;
        // How long a download may go without receiving data.
        std::chrono::milliseconds timeout = std::chrono::seconds(60);
        std::size_t maximumBodySize = 32 * 1024 * 1024;

        // The general suite (toolconfigs::userDefaultSuiteName), the shared session, 60 seconds and 32 MiB.
        static Source standard();
    };

    // Bytes as downloaded; null for none.
    using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

    static constexpr const char* avatarURLKey = "useravatarurlkey";
    static constexpr const char* placeholderSymbolName = "person.circle";

    // Traces to the environment's standard output, which must outlive the cache.
    AvatarCache(const platform::Environment& environment, Source source);
    AvatarCache(const AvatarCache&) = delete;
    AvatarCache& operator=(const AvatarCache&) = delete;

    // On the standard environment and source.
    static AvatarCache& shared();

    // Downloads the avatar and keeps the bytes under the user name, replacing an earlier entry; a failed download
    // keeps what was there.
    boost::asio::awaitable<void> set(std::string user);
    // The cached bytes themselves (shared, not copied), or null.
    Bytes get(const std::string& user) const;
    void remove(const std::string& user);
    // The picture of the cached bytes, else the placeholder; never nothing. No trace.
    std::optional<platform::Image> getAvatarImage(const std::string& user) const;
    // Downloads the avatar without reading or writing the cache: the picture, else the placeholder; never nothing.
    boost::asio::awaitable<std::optional<platform::Image>> getAvatarImageDirectDownload(std::string user);

private:
    struct Download {
        std::vector<std::uint8_t> body;
        // Absent when no server answered (a "data:" address).
        std::optional<long> statusCode;
    };

    // The bytes of a successful download (status 2xx, or a "data:" address), else nothing.
    boost::asio::awaitable<std::optional<std::vector<std::uint8_t>>> downloadAvatar(const std::string& user);
    // The address and the request, with their traces: nothing when there is no valid address or no response.
    boost::asio::awaitable<std::optional<Download>> fetch(const std::string& user);
    std::optional<platform::URL> avatarURL() const;
    static platform::Image placeholder();
    void trace(const std::string& line) const;

    const platform::Environment environment_;
    const Source source_;
    mutable std::mutex mutex_;
    // No count or cost limit: avatars are few and small.
    std::unordered_map<std::string, Bytes> cache_;
};

} // namespace cache
