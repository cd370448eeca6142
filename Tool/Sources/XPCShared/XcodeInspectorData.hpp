#pragma once
#include <optional>
#include <string>

namespace platform::json {
class Value;
class Writer;
} // namespace platform::json

namespace xpcshared {

// The workspace and project locations that the extension service knows about, as it reports them (texts, not
// parsed URLs: the receiver decides what to make of them). Every field may be absent. A plain value, usable on any
// thread.
struct XcodeInspectorData {
    std::optional<std::string> activeWorkspaceURL;
    std::optional<std::string> activeProjectRootURL;
    std::optional<std::string> realtimeActiveWorkspaceURL;
    std::optional<std::string> realtimeActiveProjectURL;
    std::optional<std::string> latestNonRootWorkspaceURL;

    XcodeInspectorData() = default;
    XcodeInspectorData(std::optional<std::string> activeWorkspaceURL, std::optional<std::string> activeProjectRootURL,
                       std::optional<std::string> realtimeActiveWorkspaceURL,
                       std::optional<std::string> realtimeActiveProjectURL,
                       std::optional<std::string> latestNonRootWorkspaceURL);

    friend bool operator==(const XcodeInspectorData&, const XcodeInspectorData&) = default;

    // One object with the present fields only ({} when all are absent). Reading takes a missing or null key as
    // absent and ignores other keys; anything but an object, or a present value that is not a string, throws
    // platform::DecodingError.
    static XcodeInspectorData decode(const platform::json::Value& value);
    void encode(platform::json::Writer& writer) const;
};

} // namespace xpcshared
