/*
 * Checks CodeSuggestion's initialiser, its equality and its JSON form through platform::json. Each
 * test starts from sample() and, for JSON, from sampleJson(), which is the text the encoder should
 * write for it, then changes one part and compares with a fresh sample(). Equality ignores
 * middlewareComments and compares text and id as Unicode text. The comments key is written last
 * and read leniently, while the other five keys are required with fixed types.
 */
#include "SuggestionBasic/CodeSuggestion.hpp"

#include "Platform/Foundation/Json.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using platform::DecodingError;
using suggestionbasic::CodeSuggestion;
using suggestionbasic::CursorRange;
using suggestionbasic::Position;

// "café" with a precomposed é, and with e followed by a combining acute accent.
const std::string precomposed = "caf\xC3\xA9";
// The two spellings differ in bytes, five against six, but are canonically equivalent, and the
// equality test depends on that.
const std::string decomposed = "cafe\xCC\x81";

// Arguments go id, text, position, range, flag, as the initialiser test reads them back; each call
// builds a new value, so a test can edit one copy and compare it with another.
CodeSuggestion sample() {
    return CodeSuggestion("id-1", "let x = 1\n", Position{3, 4}, CursorRange({3, 0}, {3, 4}), true);
}

// The JSON of sample() with the comments part left to the caller.
std::string sampleJson(const std::string& commentsMember) {
    // Keys stand in the order the encoder writes them, so encoded output can be compared as a
    // plain string; commentsMember must bring its own leading comma, or be empty to leave the key
    // out.
    return R"({"text":"let x = 1\n","position":{"line":3,"character":4},"id":"id-1",)"
           R"("range":{"start":{"line":3,"character":0},"end":{"line":3,"character":4}},)"
           R"("originalStartsWithNewline":true)" +
           commentsMember + "}";
}

TEST(CodeSuggestionTest, InitialiserSetsFieldsAndStartsWithoutComments) {
    const CodeSuggestion suggestion = sample();
    EXPECT_EQ(suggestion.id, "id-1");
    EXPECT_EQ(suggestion.text, "let x = 1\n");
    EXPECT_EQ(suggestion.position, (Position{3, 4}));
    EXPECT_EQ(suggestion.range, CursorRange({3, 0}, {3, 4}));
    EXPECT_TRUE(suggestion.originalStartsWithNewline);
    EXPECT_TRUE(suggestion.middlewareComments.empty());
}

// One single-field edit: what labels a failure, change edits a copy of sample(), and equal says
// whether the copy must still equal the original.
struct EqualityCase {
    const char* what;
    std::function<void(CodeSuggestion&)> change;
    bool equal;
};

TEST(CodeSuggestionTest, EqualityComparesEverythingButTheComments) {
    const std::vector<EqualityCase> cases = {
        {"comments",
         [](CodeSuggestion& s) {
             s.middlewareComments = {"a", "b"};
         },
         true},
        {"text", [](CodeSuggestion& s) { s.text += " "; }, false},
        {"position line", [](CodeSuggestion& s) { s.position.line = 4; }, false},
        {"position character", [](CodeSuggestion& s) { s.position.character = 0; }, false},
        {"id", [](CodeSuggestion& s) { s.id = "id-2"; }, false},
        {"range start", [](CodeSuggestion& s) { s.range.start.character = 1; }, false},
        {"range end", [](CodeSuggestion& s) { s.range.end.line = 9; }, false},
        {"flag", [](CodeSuggestion& s) { s.originalStartsWithNewline = false; }, false},
    };
    // Each case compares in both directions, so equality is shown symmetric; only the comments
    // edit keeps the two equal.
    for (const auto& c : cases) {
        CodeSuggestion changed = sample();
        c.change(changed);
        EXPECT_EQ(changed == sample(), c.equal) << c.what;
        EXPECT_EQ(sample() == changed, c.equal) << c.what;
    }
}

TEST(CodeSuggestionTest, TextsCompareAsUnicodeText) {
    CodeSuggestion a = sample();
    CodeSuggestion b = sample();
    a.text = "let name = \"" + precomposed + "\"";
    b.text = "let name = \"" + decomposed + "\"";
    // The texts differ only in how the accented letter is spelled, yet compare equal, so the
    // comparison does not go byte by byte; dropping the accent altogether below does make them
    // differ.
    EXPECT_EQ(a, b);
    a.id = precomposed;
    b.id = decomposed;
    EXPECT_EQ(a, b);
    b.text = "let name = \"cafe\"";
    EXPECT_NE(a, b);
    // Invalid UTF-8 never equals other bytes, and compares without crashing.
    a.text = "\xFF\xFE";
    b.text = "\xFF\xFD";
    EXPECT_NE(a, b);
    b.text = "\xFF\xFE";
    EXPECT_EQ(a, b);
}

TEST(CodeSuggestionJsonTest, WritesAllSixKeysInOrderWithEmptyComments) {
    // An empty list is still written as [], and a quote inside a comment is escaped with a
    // backslash.
    EXPECT_EQ(platform::json::encode(sample()), sampleJson(R"(,"middlewareComments":[])"));
    CodeSuggestion withComments = sample();
    withComments.middlewareComments = {"one", "two \"quoted\""};
    EXPECT_EQ(platform::json::encode(withComments), sampleJson(R"(,"middlewareComments":["one","two \"quoted\""])"));
}

TEST(CodeSuggestionJsonTest, RoundTripKeepsFieldsAndComments) {
    // Values that strain the round trip: a multi-byte id, line feed, quotes, tab, slash and
    // backslash in the text, a negative line, a character of 1 << 30 = 1073741824, and a range
    // whose start lies after its end.
    CodeSuggestion suggestion("\xF0\x9F\x98\x80 id", "line 1\nline \"2\"\t/\\\n" + decomposed, Position{-1, 1 << 30},
                              CursorRange({9, 9}, {0, 0}), false);
    suggestion.middlewareComments = {"", precomposed, "x"};
    const CodeSuggestion decoded = platform::json::decode<CodeSuggestion>(platform::json::encode(suggestion));
    EXPECT_EQ(decoded, suggestion);
    // These checks are needed because operator== ignores the comments, including the empty first
    // one, and would accept the other spelling of the accented letter.
    EXPECT_EQ(decoded.text, suggestion.text);
    EXPECT_EQ(decoded.id, suggestion.id);
    EXPECT_EQ(decoded.middlewareComments, suggestion.middlewareComments);
}

struct CommentsCase {
    std::string member;
    std::vector<std::string> comments;
};

TEST(CodeSuggestionJsonTest, CommentsThatAreNotAListOfStringsReadAsNone) {
    // Any comments value other than an array holding only strings decodes as an empty list instead
    // of failing, and unknown keys are skipped; the other fields must still equal sample() in
    // every case.
    const std::vector<CommentsCase> cases = {
        {"", {}},
        {R"(,"middlewareComments":null)", {}},
        {R"(,"middlewareComments":5)", {}},
        {R"(,"middlewareComments":"a")", {}},
        {R"(,"middlewareComments":{"a":"b"})", {}},
        {R"(,"middlewareComments":["a",1])", {}},
        {R"(,"middlewareComments":["a",null])", {}},
        {R"(,"middlewareComments":[["a"]])", {}},
        {R"(,"middlewareComments":[])", {}},
        {R"(,"middlewareComments":["a","b"])", {"a", "b"}},
        {R"(,"middlewareComments":["only"],"unknown":{"deep":[1,2,3]})", {"only"}},
    };
    for (const auto& c : cases) {
        const std::string json = sampleJson(c.member);
        const CodeSuggestion decoded = platform::json::decode<CodeSuggestion>(json);
        EXPECT_EQ(decoded, sample()) << json;
        EXPECT_EQ(decoded.middlewareComments, c.comments) << json;
    }
}

struct FailureCase {
    const char* what;
    std::string json;
    DecodingError::Kind kind;
};

TEST(CodeSuggestionJsonTest, RequiredFieldsMissingOrOfTheWrongTypeFail) {
    using Kind = DecodingError::Kind;
    const std::string position = R"("position":{"line":3,"character":4})";
    const std::string range = R"("range":{"start":{"line":3,"character":0},"end":{"line":3,"character":4}})";
    // Each case drops or retypes one required key: a missing key, also inside range, gives
    // keyNotFound, null gives valueNotFound, and a wrong JSON type, including the flag as "true"
    // or 1, gives typeMismatch.
    const std::vector<FailureCase> cases = {
        {"no id", R"({"text":"t",)" + position + "," + range + R"(,"originalStartsWithNewline":true})",
         Kind::keyNotFound},
        {"no text", R"({"id":"i",)" + position + "," + range + R"(,"originalStartsWithNewline":true})",
         Kind::keyNotFound},
        {"no position", R"({"text":"t","id":"i",)" + range + R"(,"originalStartsWithNewline":true})",
         Kind::keyNotFound},
        {"no range", R"({"text":"t","id":"i",)" + position + R"(,"originalStartsWithNewline":true})",
         Kind::keyNotFound},
        {"no flag", R"({"text":"t","id":"i",)" + position + "," + range + "}", Kind::keyNotFound},
        {"flag as string",
         R"({"text":"t","id":"i",)" + position + "," + range + R"(,"originalStartsWithNewline":"true"})",
         Kind::typeMismatch},
        {"flag as number", R"({"text":"t","id":"i",)" + position + "," + range + R"(,"originalStartsWithNewline":1})",
         Kind::typeMismatch},
        {"null id", R"({"text":"t","id":null,)" + position + "," + range + R"(,"originalStartsWithNewline":true})",
         Kind::valueNotFound},
        {"numeric text", R"({"text":5,"id":"i",)" + position + "," + range + R"(,"originalStartsWithNewline":true})",
         Kind::typeMismatch},
        {"range without end",
         R"({"text":"t","id":"i",)" + position + R"(,"range":{"start":{"line":0,"character":0}},)" +
             R"("originalStartsWithNewline":true})",
         Kind::keyNotFound},
        {"not an object", "[]", Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        try {
            (void)platform::json::decode<CodeSuggestion>(c.json);
            // Reaching this line means the decode returned a value, which counts as a failure.
            ADD_FAILURE() << c.what << " decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.what << ": " << error.debugDescription();
        }
    }
}

TEST(CodeSuggestionJsonTest, InvalidUTF8CannotBeWritten) {
    CodeSuggestion suggestion = sample();
    // The second comment is cut off partway through a UTF-8 sequence, so encoding throws
    // EncodingError rather than writing it out.
    suggestion.middlewareComments = {"ok", "\xC3"};
    EXPECT_THROW((void)platform::json::encode(suggestion), platform::EncodingError);
}

} // namespace
