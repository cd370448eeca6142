#include "Cache/AvatarCache.hpp"

#include "Platform/Foundation/TraceSink.hpp"
#include "Platform/Foundation/URLRequest.hpp"
#include "Platform/Foundation/URLSession.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Runtime/Actor.hpp"
#include "Platform/Runtime/Error.hpp"
#include "ToolConfigs/UserDefaultSuiteName.hpp"

namespace cache {

AvatarCache::Source AvatarCache::Source::standard() {
    return Source{
        .suiteName = [] { return toolconfigs::userDefaultSuiteName(); },
        .preferencesDirectory = {},
        .session = platform::URLSession::shared(),
        .timeout = std::chrono::seconds(60),
        .maximumBodySize = 32 * 1024 * 1024,
    };
}

AvatarCache::AvatarCache(const platform::Environment& environment, Source source)
    : environment_(environment), source_(std::move(source)) {}

AvatarCache& AvatarCache::shared() {
    // Never destroyed: a download may still be under way while the process ends.
    static auto* cache = new AvatarCache(platform::Environment::standard(), Source::standard());
    return *cache;
}

// Each download runs on a strand of its own over the global pool, which takes the reading of the preference file off
// the caller's thread (often the main queue) and hands the result back on the caller's executor. The operations hand
// back the call itself rather than awaiting it in a coroutine of their own: g++ 12 corrupts values that a lambda
// inside a coroutine moves out of the coroutine's parameters.
boost::asio::awaitable<void> AvatarCache::set(std::string user) {
    return platform::onActor(platform::makeStrand(), [this, user = std::move(user)]() -> boost::asio::awaitable<void> {
        auto bytes = co_await downloadAvatar(user);
        if (!bytes) {
            co_return;
        }
        auto entry = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
        const std::lock_guard lock(mutex_);
        cache_.insert_or_assign(user, std::move(entry));
    });
}

AvatarCache::Bytes AvatarCache::get(const std::string& user) const {
    const std::lock_guard lock(mutex_);
    if (const auto found = cache_.find(user); found != cache_.end()) {
        return found->second;
    }
    return nullptr;
}

void AvatarCache::remove(const std::string& user) {
    const std::lock_guard lock(mutex_);
    cache_.erase(user);
}

std::optional<platform::Image> AvatarCache::getAvatarImage(const std::string& user) const {
    if (const Bytes bytes = get(user)) {
        if (auto image = platform::Image::fromData(*bytes)) {
            return image;
        }
    }
    return placeholder();
}

boost::asio::awaitable<std::optional<platform::Image>> AvatarCache::getAvatarImageDirectDownload(std::string user) {
    return platform::onActor(
        platform::makeStrand(),
        [this, user = std::move(user)]() -> boost::asio::awaitable<std::optional<platform::Image>> {
            auto download = co_await fetch(user);
            if (!download) {
                co_return placeholder();
            }
            if (auto image = platform::Image::fromData(std::move(download->body))) {
                co_return image;
            }
            trace("AvatarCache: Failed to create NSImage from data for user " + user);
            co_return placeholder();
        });
}

boost::asio::awaitable<std::optional<std::vector<std::uint8_t>>> AvatarCache::downloadAvatar(const std::string& user) {
    auto download = co_await fetch(user);
    if (!download) {
        co_return std::nullopt;
    }
    // An error page is not the user's picture: it must neither be cached nor replace a picture cached earlier.
    if (download->statusCode && (*download->statusCode < 200 || *download->statusCode > 299)) {
        co_return std::nullopt;
    }
    trace("AvatarCache: Successfully downloaded avatar for user " + user);
    co_return std::move(download->body);
}

boost::asio::awaitable<std::optional<AvatarCache::Download>> AvatarCache::fetch(const std::string& user) {
    const auto url = avatarURL();
    if (!url) {
        trace("AvatarCache: Invalid avatar URL for user " + user);
        co_return std::nullopt;
    }
    // The session keeps no cache, and the headers ask every cache on the way to the server not to answer either.
    platform::URLRequest request(*url, source_.timeout);
    request.setValueForHTTPHeaderField("no-cache", "Cache-Control");
    request.setValueForHTTPHeaderField("no-cache", "Pragma");
    std::optional<platform::URLSession::Result> result;
    std::string failure;
    try {
        result = co_await source_.session.data(std::move(request), source_.maximumBodySize);
    } catch (const platform::Error& error) {
        failure = error.localizedDescription();
    }
    if (!result) {
        trace("AvatarCache: Error downloading avatar for user " + user + ": " + failure);
        co_return std::nullopt;
    }
    std::optional<long> statusCode;
    if (result->response) {
        statusCode = result->response->statusCode;
        trace("AvatarCache: Downloaded avatar for user " + user + ", status: " + std::to_string(*statusCode));
    }
    co_return Download{std::move(result->data), statusCode};
}

std::optional<platform::URL> AvatarCache::avatarURL() const {
    const std::string suiteName = source_.suiteName();
    const auto defaults = source_.preferencesDirectory.empty()
                              ? platform::UserDefaults::suite(suiteName)
                              : platform::UserDefaults::suite(suiteName, source_.preferencesDirectory);
    const std::string text = defaults ? defaults->string(avatarURLKey).value_or("") : "";
    if (text.empty()) {
        return std::nullopt;
    }
    return platform::URL::withString(text);
}

platform::Image AvatarCache::placeholder() {
    return platform::Image::systemSymbol(placeholderSymbolName);
}

void AvatarCache::trace(const std::string& line) const {
    environment_.standardOutput.writeLine(line);
}

} // namespace cache
