/*
 * These tests check how EditorContent and its nested Selection are written to and read from JSON,
 * and how selectedCode cuts text out of the lines. Most cases start from one sample value and its
 * exact expected JSON text. withReplaced and without then edit that text to make broken inputs.
 * The payloadtest helpers check each decoding failure by its error kind and the key path where it
 * happened.
 */
#include "XPCShared/EditorContent.hpp"

#include "Tests/Tool/XPCShared/Payloads/PayloadTestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using platform::DecodingError;
using xpcshared::EditorContent;
using Kind = platform::DecodingError::Kind;
using Selection = EditorContent::Selection;

// The 64-bit extremes check that line, character, offset and size fields keep their full range
// through a round trip, with no clamping or narrowing.
constexpr std::int64_t maxInt = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t minInt = std::numeric_limits<std::int64_t>::min();

EditorContent sample(std::optional<std::int64_t> limit) {
    return EditorContent("let a = 1\nlet b = 2\n", {"let a = 1\n", "let b = 2\n"}, "public.swift-source", {1, 4}, 14,
                         {Selection({0, 4}, {0, 5}), Selection({1, 0}, {1, 3})}, 4, 2, false, limit);
}

// The closing brace is left off so tests can append either "}" or an extra limit key before
// closing the object.
const std::string sampleJSONWithoutLimit =
    R"({"content":"let a = 1\nlet b = 2\n","lines":["let a = 1\n","let b = 2\n"],"uti":"public.swift-source",)"
    R"("cursorPosition":{"line":1,"character":4},"cursorOffset":14,)"
    R"("selections":[{"start":{"line":0,"character":4},"end":{"line":0,"character":5}},)"
    R"({"start":{"line":1,"character":0},"end":{"line":1,"character":3}}],)"
    R"("tabSize":4,"indentSize":2,"usesTabsForIndentation":false)";

TEST(EditorContentJSONTest, WritesEveryFieldInOrderAndTheLimitOnlyWhenPresent) {
    // With no limit, the key is left out entirely rather than written as null, and the other keys
    // keep their declared order.
    EXPECT_EQ(platform::json::encode(sample(std::nullopt)), sampleJSONWithoutLimit + "}");
    EXPECT_EQ(platform::json::encode(sample(0)), sampleJSONWithoutLimit + R"(,"suggesionLineLimit":0})");
    EXPECT_EQ(platform::json::encode(sample(-3)), sampleJSONWithoutLimit + R"(,"suggesionLineLimit":-3})");
}

// Each case must decode back to an equal value, and re-encoding that value must give the same
// bytes. This proves that nothing is dropped or rewritten on either pass.
TEST(EditorContentJSONTest, RoundTripsKeepEveryField) {
    const std::vector<EditorContent> cases = {
        sample(std::nullopt),
        sample(0),
        sample(40),
        // Nothing at all: empty texts and lists.
        EditorContent("", {}, "", {0, 0}, 0, {}, 0, 0, true, std::nullopt),
        // The 64-bit extremes, negative values and a backwards selection are carried as they are.
        EditorContent("x", {"x"}, "public.plain-text", {maxInt, minInt}, minInt, {Selection({maxInt, 0}, {minInt, -1})},
                      maxInt, -1, true, maxInt),
        // Texts that need escapes, and characters beyond the basic plane.
        EditorContent("\"q\"\t\\ /\u2028\U0001F600\r\n", {"\"q\"\t\\ /\u2028\U0001F600\r\n", "", "\x01"},
                      "public.c\u00e9", {0, 2}, 3, {}, 8, 8, false, 1),
    };
    for (const EditorContent& original : cases) {
        const std::string json = platform::json::encode(original);
        SCOPED_TRACE(json);
        EXPECT_EQ(platform::json::decode<EditorContent>(json), original);
        EXPECT_EQ(platform::json::encode(platform::json::decode<EditorContent>(json)), json);
    }
}

// An integral float such as 12.0 is accepted as 12. The fractional cases in the failure test show
// that 0.5 and 1.5 are rejected instead.
TEST(EditorContentJSONTest, AMissingOrNullLimitReadsAsAbsentAndOtherKeysAreIgnored) {
    struct Case {
        std::string tail;
        std::optional<std::int64_t> limit;
    };
    const std::vector<Case> cases = {
        {"}", std::nullopt},
        {R"(,"suggesionLineLimit":null})", std::nullopt},
        {R"(,"suggesionLineLimit":0})", 0},
        {R"(,"suggesionLineLimit":12.0})", 12},
        // A misspelling fixed by a peer is another key, and ignored.
        {R"(,"suggestionLineLimit":9,"extra":{"deep":[1,2]}})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        // Any tail is glued onto the shared prefix, so every case also confirms that the required
        // fields still decode the same.
        const auto read = platform::json::decode<EditorContent>(sampleJSONWithoutLimit + c.tail);
        EXPECT_EQ(read.suggesionLineLimit, c.limit);
        EXPECT_EQ(read.content, "let a = 1\nlet b = 2\n");
        EXPECT_EQ(read.selections.size(), 2U);
    }
}

// Both the top-level keys and the keys inside the nested objects are shuffled, so
// order-independence is checked at every level.
TEST(EditorContentJSONTest, KeysInAnotherOrderReadTheSame) {
    const std::string reordered =
        R"({"usesTabsForIndentation":false,"indentSize":2,"tabSize":4,"selections":[{"end":{"character":5,"line":0},)"
        R"("start":{"character":4,"line":0}},{"end":{"line":1,"character":3},"start":{"line":1,"character":0}}],)"
        R"("cursorOffset":14,"cursorPosition":{"character":4,"line":1},"uti":"public.swift-source",)"
        R"("lines":["let a = 1\n","let b = 2\n"],"content":"let a = 1\nlet b = 2\n"})";
    EXPECT_EQ(platform::json::decode<EditorContent>(reordered), sample(std::nullopt));
}

// The sample without a limit, with one key's value replaced by the given JSON or the key removed.
std::string withReplaced(const std::string& key, const std::string& value) {
    // ordered_json keeps insertion order, and assigning to an existing key replaces it in place,
    // so only the targeted value differs from the sample. The value is parsed as JSON, which means
    // "5" becomes a number and "\"14\"" becomes a string.
    auto object = nlohmann::ordered_json::parse(sampleJSONWithoutLimit + "}");
    object[key] = nlohmann::ordered_json::parse(value);
    return object.dump();
}

std::string without(const std::string& key) {
    // The dump output is compact with no spaces, the same style as the hand-written sample text.
    auto object = nlohmann::ordered_json::parse(sampleJSONWithoutLimit + "}");
    object.erase(key);
    return object.dump();
}

// Each required key is removed in turn, and the error must name exactly that key.
// "suggesionLineLimit" is not in the list because it is optional.
TEST(EditorContentJSONTest, EveryRequiredKeyIsRequired) {
    for (const char* key : {"content", "lines", "uti", "cursorPosition", "cursorOffset", "selections", "tabSize",
                            "indentSize", "usesTabsForIndentation"}) {
        SCOPED_TRACE(key);
        const auto error = payloadtest::decodingErrorOf<EditorContent>(without(key));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), Kind::keyNotFound);
        ASSERT_TRUE(error->key().has_value());
        EXPECT_EQ(error->key()->stringValue, key);
    }
}

// Key paths use "[i]" for array elements and "." for nested keys. Failures at the top level,
// including empty and truncated text, report an empty path. The value 9223372036854775808 is one
// more than maxInt, so it overflows and reads as corrupted rather than as a type mismatch.
TEST(EditorContentJSONTest, ValuesOfTheWrongKindFailWithTheDecodersError) {
    payloadtest::expectFailures<EditorContent>({
        {withReplaced("uti", "5"), Kind::typeMismatch, "uti"},
        {withReplaced("uti", "null"), Kind::valueNotFound, "uti"},
        {withReplaced("content", "[]"), Kind::typeMismatch, "content"},
        {withReplaced("lines", R"(["a",1])"), Kind::typeMismatch, "lines[1]"},
        {withReplaced("lines", R"("a")"), Kind::typeMismatch, "lines"},
        {withReplaced("cursorOffset", "1.5"), Kind::dataCorrupted, "cursorOffset"},
        {withReplaced("cursorOffset", "9223372036854775808"), Kind::dataCorrupted, "cursorOffset"},
        {withReplaced("cursorOffset", "\"14\""), Kind::typeMismatch, "cursorOffset"},
        {withReplaced("tabSize", "true"), Kind::typeMismatch, "tabSize"},
        {withReplaced("usesTabsForIndentation", "0"), Kind::typeMismatch, "usesTabsForIndentation"},
        {withReplaced("cursorPosition", R"({"line":1})"), Kind::keyNotFound, "cursorPosition"},
        {withReplaced("selections", R"({"start":{"line":0,"character":0}})"), Kind::typeMismatch, "selections"},
        {withReplaced("selections", R"([{"start":{"line":0,"character":0},"end":{"line":0}}])"), Kind::keyNotFound,
         "selections[0].end"},
        {withReplaced("selections", R"([null])"), Kind::valueNotFound, "selections[0]"},
        {sampleJSONWithoutLimit + R"(,"suggesionLineLimit":"3"})", Kind::typeMismatch, "suggesionLineLimit"},
        {sampleJSONWithoutLimit + R"(,"suggesionLineLimit":0.5})", Kind::dataCorrupted, "suggesionLineLimit"},
        {"[]", Kind::typeMismatch, ""},
        {"null", Kind::valueNotFound, ""},
        {"{\"content\":", Kind::dataCorrupted, ""},
        {"", Kind::dataCorrupted, ""},
    });
}

TEST(EditorContentJSONTest, TextThatIsNotUTF8CannotBeWritten) {
    EditorContent content = sample(std::nullopt);
    // "\xC3(" is a UTF-8 lead byte followed by a byte that is not a continuation byte, so encoding
    // must throw instead of writing bad text.
    content.lines.push_back("\xC3(");
    EXPECT_THROW(platform::json::encode(content), platform::EncodingError);
}

TEST(EditorContentSelectedCodeTest, CutsTheSelectionWithItsColumnsOutOfTheLines) {
    const std::string emoji = "\U0001F600";
    EditorContent content = sample(std::nullopt);
    // The third line puts a character outside the basic plane between two ASCII letters, so UTF-16
    // columns and byte offsets differ there.
    content.lines = {"let a = 1\n", "let b = 2\n", "x" + emoji + "y\n"};
    struct Case {
        const char* what;
        Selection selection;
        std::string code;
    };
    const std::vector<Case> cases = {
        {"inside one line", Selection({0, 4}, {0, 5}), "a"},
        {"across lines, columns honoured", Selection({0, 8}, {1, 3}), "1\nlet"},
        {"whole line through the next start", Selection({1, 0}, {2, 0}), "let b = 2\n"},
        {"an empty selection", Selection({1, 2}, {1, 2}), ""},
        {"end before start", Selection({1, 3}, {0, 4}), ""},
        {"columns count UTF-16 units", Selection({2, 1}, {2, 4}), emoji + "y"},
        {"past the last line", Selection({2, 3}, {9, 9}), "y\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(content.selectedCode(c.selection), c.code);
    }
}

TEST(EditorContentSelectionTest, ReadsAndWritesStartAndEnd) {
    const Selection selection({2, 3}, {4, 5});
    const std::string json = R"({"start":{"line":2,"character":3},"end":{"line":4,"character":5}})";
    EXPECT_EQ(platform::json::encode(selection), json);
    EXPECT_EQ(platform::json::decode<Selection>(json), selection);
    // The keys come in reverse order and with an unknown key "x", and decoding still yields the
    // same selection.
    EXPECT_EQ(
        platform::json::decode<Selection>(R"({"end":{"line":4,"character":5},"x":1,"start":{"line":2,"character":3}})"),
        selection);
    // These cases expect a missing "end" to report an empty key path, while a null "start" names
    // "start".
    payloadtest::expectFailures<Selection>({
        {R"({"start":{"line":2,"character":3}})", Kind::keyNotFound, ""},
        {R"({"start":null,"end":{"line":4,"character":5}})", Kind::valueNotFound, "start"},
    });
}

} // namespace
