#pragma once
#include "Platform/Foundation/URL.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// One HTTP GET request for URLSession (NSURLRequest): the address, the time allowed without data (waiting to connect
// or for the next bytes; a download that keeps receiving may take longer), and the header fields to send. The session
// keeps no cache of its own, so every request is a fresh load from the server, which is what a request ignoring local
// and remote caches asks for. A plain value, used by one thread at a time.
class URLRequest {
public:
    using Duration = std::chrono::milliseconds;

    static constexpr Duration defaultTimeoutInterval = std::chrono::seconds(60);

    explicit URLRequest(URL url, Duration timeoutInterval = defaultTimeoutInterval)
        : url_(std::move(url)), timeoutInterval_(timeoutInterval) {}

    const URL& url() const noexcept { return url_; }
    Duration timeoutInterval() const noexcept { return timeoutInterval_; }

    // Sets the field, replacing an earlier value of the same name (names compare without regard to case).
    void setValueForHTTPHeaderField(std::string value, std::string_view field);
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
    // The fields in the order they were first set.
    const std::vector<std::pair<std::string, std::string>>& allHTTPHeaderFields() const noexcept { return headers_; }

private:
    URL url_;
    Duration timeoutInterval_;
    std::vector<std::pair<std::string, std::string>> headers_;
};

} // namespace platform
