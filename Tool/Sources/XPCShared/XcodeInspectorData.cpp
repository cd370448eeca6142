/*
 * Converts XcodeInspectorData to and from one JSON object whose keys are the five field names.
 * decode reads each key on its own through optionalString. encode writes only present fields
 * through writeIfPresent. As a result, encoding a value and decoding the result gives an equal
 * value.
 */
#include "XPCShared/XcodeInspectorData.hpp"

#include "Platform/Foundation/Json.hpp"

#include <string_view>
#include <utility>

namespace xpcshared {

namespace {

// Only a present value reaches asString, so a missing key becomes absent and a present value is
// converted as a string.
std::optional<std::string> optionalString(const platform::json::Value& object, std::string_view key) {
    if (const std::optional<platform::json::Value> value = object.ifPresent(key)) {
        return value->asString();
    }
    return std::nullopt;
}

// An absent field is left out rather than written as null. For example, only activeWorkspaceURL
// "w" set encodes as {"activeWorkspaceURL":"w"}.
void writeIfPresent(platform::json::Writer& writer, std::string_view key, const std::optional<std::string>& text) {
    if (text) {
        writer.key(key).string(*text);
    }
}

} // namespace

XcodeInspectorData::XcodeInspectorData(std::optional<std::string> activeWorkspaceURL,
                                       std::optional<std::string> activeProjectRootURL,
                                       std::optional<std::string> realtimeActiveWorkspaceURL,
                                       std::optional<std::string> realtimeActiveProjectURL,
                                       std::optional<std::string> latestNonRootWorkspaceURL)
    : activeWorkspaceURL(std::move(activeWorkspaceURL)), activeProjectRootURL(std::move(activeProjectRootURL)),
      realtimeActiveWorkspaceURL(std::move(realtimeActiveWorkspaceURL)),
      realtimeActiveProjectURL(std::move(realtimeActiveProjectURL)),
      latestNonRootWorkspaceURL(std::move(latestNonRootWorkspaceURL)) {}

// Starts with every field absent and looks up just the five keys. For example,
// {"activeWorkspaceURL":"w","extra":1} gives only activeWorkspaceURL "w", because "extra" is never
// read.
XcodeInspectorData XcodeInspectorData::decode(const platform::json::Value& value) {
    XcodeInspectorData data;
    data.activeWorkspaceURL = optionalString(value, "activeWorkspaceURL");
    data.activeProjectRootURL = optionalString(value, "activeProjectRootURL");
    data.realtimeActiveWorkspaceURL = optionalString(value, "realtimeActiveWorkspaceURL");
    data.realtimeActiveProjectURL = optionalString(value, "realtimeActiveProjectURL");
    data.latestNonRootWorkspaceURL = optionalString(value, "latestNonRootWorkspaceURL");
    return data;
}

void XcodeInspectorData::encode(platform::json::Writer& writer) const {
    // Keys are written in declaration order, so equal values always encode to identical text.
    writer.beginObject();
    writeIfPresent(writer, "activeWorkspaceURL", activeWorkspaceURL);
    writeIfPresent(writer, "activeProjectRootURL", activeProjectRootURL);
    writeIfPresent(writer, "realtimeActiveWorkspaceURL", realtimeActiveWorkspaceURL);
    writeIfPresent(writer, "realtimeActiveProjectURL", realtimeActiveProjectURL);
    writeIfPresent(writer, "latestNonRootWorkspaceURL", latestNonRootWorkspaceURL);
    writer.endObject();
}

} // namespace xpcshared
