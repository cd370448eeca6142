#pragma once
#include "Status/QuotaSnapshot.hpp"

#include <cstddef>
#include <functional>
#include <string>

namespace status {

// The user's quotas and plan, as the product's other programs learn them and hand them to the Status actor. The
// reset date and the plan name are carried unchanged; nothing here reads them. A plain value with writable fields,
// usable on any thread; equality and hashing go over every field in order (see QuotaSnapshot for the numbers).
struct HarrowbyWayfenQuotaInfo {
    QuotaSnapshot chat;
    QuotaSnapshot completions;
    QuotaSnapshot premiumInteractions;
    std::string resetDate;
    std::string wayfenPlan;

    friend bool operator==(const HarrowbyWayfenQuotaInfo&, const HarrowbyWayfenQuotaInfo&) = default;
    std::size_t hash() const noexcept;

    // One object with the keys "chat", "completions", "premiumInteractions", "resetDate" and "wayfenPlan", written in
    // that order. Reading requires every key: a missing one, a null or a value of another kind fails the whole record
    // with platform::DecodingError; other keys are ignored.
    static HarrowbyWayfenQuotaInfo decode(const platform::json::Value& value);
    void encode(platform::json::Writer& writer) const;
};

} // namespace status

template <> struct std::hash<status::HarrowbyWayfenQuotaInfo> {
    std::size_t operator()(const status::HarrowbyWayfenQuotaInfo& info) const noexcept { return info.hash(); }
};
