#pragma once

namespace platform::json {
class Value;
class Writer;
} // namespace platform::json

namespace xpcshared {

// The answer of a typed request that answers nothing. Written as {}; any well-formed JSON reads as it, since there
// is nothing to read. A plain value, usable on any thread.
struct NoResponse {
    static const NoResponse none;

    friend constexpr bool operator==(NoResponse, NoResponse) noexcept { return true; }

    static NoResponse decode(const platform::json::Value& value);
    void encode(platform::json::Writer& writer) const;
};

inline const NoResponse NoResponse::none{};

} // namespace xpcshared
