/*
 * Hashes a quota snapshot in step with its numeric equality, and maps it to and from a three-key
 * JSON object.
 */
#include "Status/QuotaSnapshot.hpp"

#include "Platform/Foundation/Json.hpp"
#include "Status/HashCombine.hpp"

namespace status {

std::size_t QuotaSnapshot::hash() const noexcept {
    // -0.0 equals 0.0, so both must hash alike; their bit patterns differ.
    const float percent = percentRemaining == 0 ? 0.0f : percentRemaining;
    // For -0.0 the test -0.0 == 0 holds, so it hashes as 0.0f. NaN fails the test and hashes as
    // itself, which cannot matter since NaN equals nothing.
    std::size_t seed = std::hash<float>{}(percent);
    seed = detail::hashCombine(seed, std::hash<bool>{}(unlimited));
    return detail::hashCombine(seed, std::hash<bool>{}(overagePermitted));
}

QuotaSnapshot QuotaSnapshot::decode(const platform::json::Value& value) {
    QuotaSnapshot snapshot;
    snapshot.percentRemaining = value["percentRemaining"].asFloat();
    snapshot.unlimited = value["unlimited"].asBool();
    snapshot.overagePermitted = value["overagePermitted"].asBool();
    return snapshot;
}

void QuotaSnapshot::encode(platform::json::Writer& writer) const {
    writer.beginObject();
    // Written in the same order that decode reads the keys.
    writer.key("percentRemaining").number(percentRemaining);
    writer.key("unlimited").boolean(unlimited);
    writer.key("overagePermitted").boolean(overagePermitted);
    writer.endObject();
}

} // namespace status
