/*
 * Checks the JSON form of UpdatedContent in both directions: the exact text written for sample
 * values, that this text reads back to an equal value, what absent, null and unknown keys read as,
 * and which error kind and coding path each malformed input raises. The failure checks go through
 * payloadtest::expectFailures, which also fails the test when an input reads without error.
 */
#include "XPCShared/UpdatedContent.hpp"

#include "Tests/Tool/XPCShared/Payloads/PayloadTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using suggestionbasic::CursorRange;
using suggestionbasic::Modification;
using xpcshared::UpdatedContent;
using Kind = platform::DecodingError::Kind;

// The encoder's output is compared character for character, so the key order (content,
// newSelection, modifications) is fixed, and so is the shape of a modification: the case name
// wrapping an object whose positional values sit under "_0" and "_1".
TEST(UpdatedContentJSONTest, WritesTheSelectionOnlyWhenPresent) {
    struct Case {
        UpdatedContent content;
        std::string json;
    };
    // The first two cases differ only in the selection: a nullopt selection leaves the
    // newSelection key out entirely instead of writing null.
    const std::vector<Case> cases = {
        {UpdatedContent("", std::nullopt, {}), R"({"content":"","modifications":[]})"},
        {UpdatedContent("a\n", CursorRange::fromPairs({0, 1}, {0, 1}), {}),
         R"({"content":"a\n","newSelection":{"start":{"line":0,"character":1},"end":{"line":0,"character":1}},)"
         R"("modifications":[]})"},
        {UpdatedContent("b\n", std::nullopt,
                        {Modification::deleted(0, 2), Modification::inserted(1, {"x\n", "y\n"}),
                         Modification::deletedSelection(CursorRange::fromPairs({1, 0}, {2, 3}))}),
         R"({"content":"b\n","modifications":[{"deleted":{"_0":[0,2]}},{"inserted":{"_0":1,"_1":["x\n","y\n"]}},)"
         R"({"deletedSelection":{"_0":{"start":{"line":1,"character":0},"end":{"line":2,"character":3}}}}]})"},
    };
    // Every case is checked both ways: its value encodes to the text, and the text decodes back to
    // an equal value.
    for (const Case& c : cases) {
        EXPECT_EQ(platform::json::encode(c.content), c.json);
        EXPECT_EQ(platform::json::decode<UpdatedContent>(c.json), c.content) << c.json;
    }
}

// The third input spells "selection" instead of "newSelection" and puts content last; the decoder
// ignores the unknown key and reads keys in any order.
TEST(UpdatedContentJSONTest, AMissingOrNullSelectionReadsAsAbsentAndOtherKeysAreIgnored) {
    for (const char* json :
         {R"({"content":"x","modifications":[]})", R"({"content":"x","newSelection":null,"modifications":[]})",
          R"({"modifications":[],"selection":{"start":0},"content":"x"})"}) {
        SCOPED_TRACE(json);
        const auto read = platform::json::decode<UpdatedContent>(json);
        EXPECT_EQ(read.content, "x");
        EXPECT_FALSE(read.newSelection.has_value());
        EXPECT_TRUE(read.modifications.empty());
    }
}

// A missing top-level key is reported with an empty path, while a null value names its key. A
// selection without "end" reports "newSelection", the object that lacks the key. A case name the
// decoder does not know ("moved") is a typeMismatch at its index. The range [3,1], unlike [0,2],
// is rejected as dataCorrupted at the innermost path.
TEST(UpdatedContentJSONTest, MissingKeysAndWrongValuesFailWithTheDecodersError) {
    payloadtest::expectFailures<UpdatedContent>({
        {R"({"modifications":[]})", Kind::keyNotFound, ""},
        {R"({"content":"x"})", Kind::keyNotFound, ""},
        {R"({"content":"x","modifications":null})", Kind::valueNotFound, "modifications"},
        {R"({"content":null,"modifications":[]})", Kind::valueNotFound, "content"},
        {R"({"content":"x","newSelection":{"start":{"line":0,"character":0}},"modifications":[]})", Kind::keyNotFound,
         "newSelection"},
        {R"({"content":"x","newSelection":[],"modifications":[]})", Kind::typeMismatch, "newSelection"},
        {R"({"content":"x","modifications":[{"deleted":{"_0":[0,1]}},{"moved":{}}]})", Kind::typeMismatch,
         "modifications[1]"},
        {R"({"content":"x","modifications":[{"deleted":{"_0":[3,1]}}]})", Kind::dataCorrupted,
         "modifications[0].deleted._0"},
        {"\"x\"", Kind::typeMismatch, ""},
    });
}

// No exact text is fixed here, only equality after a round trip. The content has non-ASCII
// characters and CR LF, the positions are negative, one insertion has no lines and another has
// quote, backslash and newline, and equal-looking modifications must keep their order.
TEST(UpdatedContentJSONTest, RoundTripKeepsModificationsInOrder) {
    const UpdatedContent original("\u00e9\U0001F600\r\n", CursorRange::fromPairs({-1, -1}, {3, 9}),
                                  {Modification::inserted(0, {}), Modification::deleted(5, 5),
                                   Modification::inserted(0, {"\"\\\n"}), Modification::deleted(-2, 7)});
    const std::string json = platform::json::encode(original);
    EXPECT_EQ(platform::json::decode<UpdatedContent>(json), original) << json;
}

} // namespace
