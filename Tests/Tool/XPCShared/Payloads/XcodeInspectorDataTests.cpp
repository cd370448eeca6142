/*
 * Checks the JSON form of XcodeInspectorData: every field is an optional text, an absent one is
 * left out when written, and a missing or null one reads as absent. Reading rejects anything other
 * than an object of texts, and each rejection carries the decoder's error kind and coding path.
 */
#include "XPCShared/XcodeInspectorData.hpp"

#include "Tests/Tool/XPCShared/Payloads/PayloadTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using xpcshared::XcodeInspectorData;
using Kind = platform::DecodingError::Kind;

// An absent field writes no key, but an empty string is still written. The encoder escapes "/" as
// "\/", and present fields appear in declaration order.
TEST(XcodeInspectorDataJSONTest, WritesThePresentFieldsOnlyInOrder) {
    struct Case {
        XcodeInspectorData data;
        std::string json;
    };
    const std::vector<Case> cases = {
        {XcodeInspectorData(), "{}"},
        {XcodeInspectorData("file:///w/A.xcworkspace", std::nullopt, std::nullopt, std::nullopt, std::nullopt),
         R"({"activeWorkspaceURL":"file:\/\/\/w\/A.xcworkspace"})"},
        {XcodeInspectorData(std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""),
         R"({"latestNonRootWorkspaceURL":""})"},
        {XcodeInspectorData("a", "b", "c", "d", "e"),
         R"({"activeWorkspaceURL":"a","activeProjectRootURL":"b","realtimeActiveWorkspaceURL":"c",)"
         R"("realtimeActiveProjectURL":"d","latestNonRootWorkspaceURL":"e"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::json::encode(c.data), c.json);
        EXPECT_EQ(platform::json::decode<XcodeInspectorData>(c.json), c.data) << c.json;
    }
}

// Keys are matched case-sensitively: "ActiveWorkspaceURL" is ignored like any unknown key, so
// activeWorkspaceURL stays absent because its own key is null.
TEST(XcodeInspectorDataJSONTest, MissingAndNullKeysReadAsAbsentAndOtherKeysAreIgnored) {
    EXPECT_EQ(platform::json::decode<XcodeInspectorData>("{}"), XcodeInspectorData());
    const auto read = platform::json::decode<XcodeInspectorData>(
        R"({"activeWorkspaceURL":null,"activeProjectRootURL":"/p","ActiveWorkspaceURL":"x","other":[1]})");
    EXPECT_EQ(read, XcodeInspectorData(std::nullopt, "/p", std::nullopt, std::nullopt, std::nullopt));
}

// A top-level null reads as valueNotFound, whereas an array is a typeMismatch. A wrong type inside
// the object names its key, and truncated text ("{") is dataCorrupted with an empty path.
TEST(XcodeInspectorDataJSONTest, AnythingButAnObjectOfTextsFails) {
    payloadtest::expectFailures<XcodeInspectorData>({
        {"[]", Kind::typeMismatch, ""},
        {"null", Kind::valueNotFound, ""},
        {R"({"realtimeActiveProjectURL":1})", Kind::typeMismatch, "realtimeActiveProjectURL"},
        {R"({"activeProjectRootURL":{}})", Kind::typeMismatch, "activeProjectRootURL"},
        {"{", Kind::dataCorrupted, ""},
    });
}

} // namespace
