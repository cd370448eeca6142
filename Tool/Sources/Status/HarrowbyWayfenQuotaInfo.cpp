/*
 * Hashes, decodes and encodes the quota record by handing each of its three snapshots to
 * QuotaSnapshot and treating the two strings as plain text. Decoding and encoding walk the fields
 * in the same order as their declaration.
 */
#include "Status/HarrowbyWayfenQuotaInfo.hpp"

#include "Platform/Foundation/Json.hpp"
#include "Status/HashCombine.hpp"

namespace status {

std::size_t HarrowbyWayfenQuotaInfo::hash() const noexcept {
    // Seeds with the chat hash and folds in the other fields in declaration order. These are the
    // same fields the defaulted equality compares, so equal records hash alike.
    std::size_t seed = chat.hash();
    seed = detail::hashCombine(seed, completions.hash());
    seed = detail::hashCombine(seed, premiumInteractions.hash());
    seed = detail::hashCombine(seed, std::hash<std::string>{}(resetDate));
    return detail::hashCombine(seed, std::hash<std::string>{}(wayfenPlan));
}

HarrowbyWayfenQuotaInfo HarrowbyWayfenQuotaInfo::decode(const platform::json::Value& value) {
    HarrowbyWayfenQuotaInfo info;
    info.chat = QuotaSnapshot::decode(value["chat"]);
    info.completions = QuotaSnapshot::decode(value["completions"]);
    info.premiumInteractions = QuotaSnapshot::decode(value["premiumInteractions"]);
    info.resetDate = value["resetDate"].asString();
    info.wayfenPlan = value["wayfenPlan"].asString();
    return info;
}

void HarrowbyWayfenQuotaInfo::encode(platform::json::Writer& writer) const {
    writer.beginObject();
    writer.key("chat");
    chat.encode(writer);
    writer.key("completions");
    completions.encode(writer);
    writer.key("premiumInteractions");
    premiumInteractions.encode(writer);
    writer.key("resetDate").string(resetDate);
    writer.key("wayfenPlan").string(wayfenPlan);
    writer.endObject();
}

} // namespace status
