#pragma once
#include <cstddef>
#include <functional>

namespace platform::json {
class Value;
class Writer;
} // namespace platform::json

namespace status {

// One usage quota: how much of it is left, whether it has no limit, and whether use beyond it is allowed. A plain
// value with writable fields, usable on any thread.
//
// Equality compares the fields as numbers, so a snapshot holding NaN equals nothing, itself included, and positive
// and negative zero are equal (and hash alike).
struct QuotaSnapshot {
    float percentRemaining = 0;
    bool unlimited = false;
    bool overagePermitted = false;

    friend bool operator==(const QuotaSnapshot&, const QuotaSnapshot&) = default;
    std::size_t hash() const noexcept;

    // {"percentRemaining":…,"unlimited":…,"overagePermitted":…}: every key is required, others are ignored. Throws
    // platform::DecodingError.
    static QuotaSnapshot decode(const platform::json::Value& value);
    // Throws platform::EncodingError for a percentage that is NaN or infinite, which JSON cannot hold.
    void encode(platform::json::Writer& writer) const;
};

} // namespace status

template <> struct std::hash<status::QuotaSnapshot> {
    std::size_t operator()(const status::QuotaSnapshot& snapshot) const noexcept { return snapshot.hash(); }
};
