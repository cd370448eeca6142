/*
 * Checks the JSON writer's output text. String escaping is compared with a fixed table and with a
 * byte-at-a-time reference escaper on random texts. Invalid UTF-8 and non-finite numbers must
 * throw EncodingError carrying the right coding path, value and message. Doubles and floats must
 * print in shortest round-trip form and read back equal through the decoder. Integers, compact
 * objects, enumeration payloads and sample records are checked for exact text and for round trips,
 * with each case driving a Writer through encodeWith or encoding a sample record through encode.
 */
#include "Tests/Platform/Foundation/Json/SampleRecords.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <limits>
#include <random>

namespace {

namespace json = platform::json;
using platform::CodingKey;
using platform::CodingPath;
using platform::EncodingError;

// Writes one string value as a whole document, so the result is just the quoted, escaped text.
std::string written(std::string_view text) {
    return json::encodeWith([text](json::Writer& w) { w.string(text); });
}

// Pairs the input bytes with the exact expected JSON text, surrounding quotes included.
struct EscapeCase {
    std::string text;
    std::string json;
};

class StringEscapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(StringEscapes, WritesWhatThePeersEncoderWrites) {
    EXPECT_EQ(written(GetParam().text), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StringEscapes,
    testing::Values(EscapeCase{"", R"("")"}, EscapeCase{"plain text", R"("plain text")"},
                    EscapeCase{"\"quoted\"", R"("\"quoted\"")"}, EscapeCase{"back\\slash", R"("back\\slash")"},
                    EscapeCase{"file:///tmp/a b", R"("file:\/\/\/tmp\/a b")"},
                    EscapeCase{"\n\r\t\b\f", R"("\n\r\t\b\f")"},
                    EscapeCase{std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
                    EscapeCase{"\x0b\x1b", R"("\u000b\u001b")"}, EscapeCase{"\x7f", "\"\x7f\""},
                    EscapeCase{"caf\u00e9 \u20ac \U0001F600 \u2028", "\"caf\u00e9 \u20ac \U0001F600 \u2028\""},
                    // Long enough for the eight-byte scan, with the special byte at each offset of a word.
                    EscapeCase{"0123456789abcde/", R"("0123456789abcde\/")"},
                    EscapeCase{"01234567\"9abcdef", R"("01234567\"9abcdef")"},
                    EscapeCase{"0123456\n89abcdef0", R"("0123456\n89abcdef0")"},
                    EscapeCase{"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\t",
                               "\"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\\t\""}));

// Byte at a time, the plain way.
std::string referenceEscape(std::string_view text) {
    // Applies the same rules as the table, one input byte at a time, as the oracle for the random
    // test below.
    std::string out = "\"";
    for (const char c : text) {
        // The unsigned copy makes the byte < 0x20 test miss bytes of 0x80 and up, which would be
        // negative as a signed char; those bytes are copied unchanged, so multi-byte UTF-8
        // sequences survive intact.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (byte < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", byte);
                out += buffer;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

TEST(JsonWriting, EscapesMatchAByteAtATimeWriterForEveryLengthAndPlacement) {
    // Texts of every length up to a few words, with escapes, non-ASCII letters and plain bytes mixed at random, so
    // that every byte position of the eight-byte scan and the padded tail meets each kind of byte.
    std::mt19937 random(20240611);
    // Each piece is one kind of byte the writer treats specially, or a one- to four-byte UTF-8
    // letter.
    const std::string pieces[] = {
        "a",    "Z",    " ",      "\"",     "\\",        "/", "\n", "\t", std::string(1, '\0'),
        "\x1f", "\x7f", "\u00e9", "\u20ac", "\U0001F600"};
    // The generator's fixed seed makes every run build the same 3000 texts, so a failure can be
    // reproduced.
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Each text has 0 to 39 picks, and some picks span several bytes, so byte lengths vary
        // more widely.
        const int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            // Mostly plain letters, so that long runs occur too.
            text += random() % 3 != 0 ? std::string(1, static_cast<char>('a' + random() % 26))
                                      : pieces[random() % std::size(pieces)];
        }
        // ASSERT stops at the first mismatch, and the printed input shows which text failed.
        ASSERT_EQ(written(text), referenceEscape(text)) << testing::PrintToString(text);
    }
    // Every byte of this run needs a six-byte escape, so the expected output is 60002 bytes long.
    const std::string controls(10000, '\x01');
    EXPECT_EQ(written(controls), referenceEscape(controls));
}

TEST(JsonWriting, EscapedStringsReadBackUnchanged) {
    // Covers every ASCII byte from NUL to 0x7f plus two non-ASCII letters, so the decoder must
    // undo every escape the writer makes.
    std::string every;
    for (int c = 0; c < 0x80; ++c) {
        every += static_cast<char>(c);
    }
    every += "\u00e9\U0001F600";
    const std::string text = written(every);
    EXPECT_EQ(json::decodeWith(text, [](const json::Value& v) { return v.asString(); }), every);
}

TEST(JsonWriting, InvalidUtf8IsAnEncodingErrorWithItsPath) {
    const char* const invalid[] = {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "ok\x80"};
    for (const char* text : invalid) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        // Each of these byte strings must be refused, not passed through.
        EXPECT_THROW(written(text), EncodingError);
    }
    // The bad string is the second element of the array under "lines", so the path is that key
    // followed by index 1.
    try {
        json::encodeWith([](json::Writer& w) {
            w.beginObject().key("lines").beginArray().string("fine").string("bad\xfe").endArray().endObject();
        });
        ADD_FAILURE() << "no error";
    } catch (const EncodingError& error) {
        EXPECT_EQ(error.codingPath(), (CodingPath{CodingKey::key("lines"), CodingKey::index(1)}));
    }
    try {
        // Here the bad bytes are in a key. The path is empty, which is the location of the
        // enclosing object, the root.
        json::encodeWith([](json::Writer& w) { w.beginObject().key("a").integer(1).key("b\xff"); });
        ADD_FAILURE() << "no error";
    } catch (const EncodingError& error) {
        EXPECT_TRUE(error.codingPath().empty());
    }
}

struct DoubleCase {
    double value;
    const char* json;
};

class DoubleFormatting : public testing::TestWithParam<DoubleCase> {};

TEST_P(DoubleFormatting, ShortestRoundTripInSwiftsNotation) {
    // The written text must match the table exactly and must also decode back to the very same
    // double.
    const std::string text = json::encodeWith([](json::Writer& w) { w.number(GetParam().value); });
    EXPECT_EQ(text, GetParam().json);
    EXPECT_EQ(json::decodeWith(text, [](const json::Value& v) { return v.asDouble(); }), GetParam().value);
}

// Integral values up to 1e16 and 2^54 print with no point or exponent, while 1e17 switches to
// exponent form with a sign and at least two digits. 0.0001 stays plain but 0.00001 becomes 1e-05,
// and -0.0 keeps its sign. 0.1f widened to double shows the digits the double needs.
INSTANTIATE_TEST_SUITE_P(
    Table, DoubleFormatting,
    testing::Values(DoubleCase{0.0, "0"}, DoubleCase{-0.0, "-0"}, DoubleCase{5.0, "5"}, DoubleCase{-5.0, "-5"},
                    DoubleCase{0.1, "0.1"}, DoubleCase{123.456, "123.456"}, DoubleCase{1.0 / 3, "0.3333333333333333"},
                    DoubleCase{0.0001, "0.0001"}, DoubleCase{0.00001, "1e-05"}, DoubleCase{0.000015, "1.5e-05"},
                    DoubleCase{1e16, "10000000000000000"}, DoubleCase{18014398509481984.0, "18014398509481984"},
                    DoubleCase{1e17, "1e+17"}, DoubleCase{1e300, "1e+300"}, DoubleCase{-2.5e-300, "-2.5e-300"},
                    DoubleCase{static_cast<double>(0.1f), "0.10000000149011612"},
                    DoubleCase{std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
                    DoubleCase{std::numeric_limits<double>::denorm_min(), "5e-324"}));

struct FloatCase {
    float value;
    const char* json;
};

class FloatFormatting : public testing::TestWithParam<FloatCase> {};

TEST_P(FloatFormatting, ShortestRoundTripAsAFloat) {
    // This selects the float overload, which uses only as many digits as a float needs.
    const std::string text = json::encodeWith([](json::Writer& w) { w.number(GetParam().value); });
    EXPECT_EQ(text, GetParam().json);
    EXPECT_EQ(json::decodeWith(text, [](const json::Value& v) { return v.asFloat(); }), GetParam().value);
}

// For example, 1/3 as a float prints 0.33333334 rather than the double expansion. 1e8f switches to
// exponent form while 16777216, which is 2^24, stays plain.
INSTANTIATE_TEST_SUITE_P(Table, FloatFormatting,
                         testing::Values(FloatCase{0.1f, "0.1"}, FloatCase{100.0f, "100"}, FloatCase{99.5f, "99.5"},
                                         FloatCase{1.0f / 3, "0.33333334"}, FloatCase{-0.0f, "-0"},
                                         FloatCase{16777216.0f, "16777216"}, FloatCase{1e8f, "1e+08"},
                                         FloatCase{0.00001f, "1e-05"},
                                         FloatCase{std::numeric_limits<float>::max(), "3.4028235e+38"}));

TEST(JsonWriting, NonConformingNumbersAreEncodingErrors) {
    // Pairs a writer action with the text that must name the value in the error.
    struct Case {
        std::function<void(json::Writer&)> write;
        const char* value;
    };
    // The float NaN reports Float.nan, so the reported name follows the overload chosen.
    const Case cases[] = {
        {[](json::Writer& w) { w.number(std::numeric_limits<double>::quiet_NaN()); }, "Double.nan"},
        {[](json::Writer& w) { w.number(std::numeric_limits<double>::infinity()); }, "Double.infinity"},
        {[](json::Writer& w) { w.number(-std::numeric_limits<double>::infinity()); }, "-Double.infinity"},
        {[](json::Writer& w) { w.number(std::numeric_limits<float>::quiet_NaN()); }, "Float.nan"},
    };
    for (const Case& c : cases) {
        try {
            json::encodeWith(c.write);
            ADD_FAILURE() << c.value << " was written";
        } catch (const EncodingError& error) {
            EXPECT_EQ(error.value(), c.value);
            EXPECT_EQ(error.debugDescription(), std::string("Unable to encode ") + c.value + " directly in JSON.");
        }
    }
    // The infinite value is the first field, which the expected path names percentRemaining.
    sample::Quota quota{std::numeric_limits<float>::infinity(), false, false};
    try {
        // The default Editor must encode without error, or the catch below would see the wrong
        // path.
        json::encode(sample::Editor{});
        json::encode(quota);
        ADD_FAILURE() << "no error";
    } catch (const EncodingError& error) {
        EXPECT_EQ(error.codingPath(), CodingPath{CodingKey::key("percentRemaining")});
        // The error also carries a domain, a numeric code and a localized description whose
        // apostrophes are U+2019.
        EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
        EXPECT_EQ(error.code(), 4866);
        EXPECT_EQ(error.localizedDescription(),
                  "The data couldn\u2019t be written because it isn\u2019t in the correct format.");
    }
}

TEST(JsonWriting, IntegersAtTheLimits) {
    // Both ends of the 64-bit range must print every digit.
    EXPECT_EQ(json::encodeWith([](json::Writer& w) {
                  w.beginArray().integer(0).integer(-1).integer(INT64_MAX).integer(INT64_MIN).endArray();
              }),
              "[0,-1,9223372036854775807,-9223372036854775808]");
}

TEST(JsonWriting, CompactObjectsInFieldOrder) {
    // Output has no whitespace, and keys follow the record's field order.
    sample::Editor editor{{"a\n", "b"}, "public.swift-source", {{{0, 1}, {2, 3}}}, 0, std::nullopt};
    EXPECT_EQ(json::encode(editor),
              R"({"lines":["a\n","b"],"uti":"public.swift-source","selections":[{"start":{"line":0,"character":1},)"
              R"("end":{"line":2,"character":3}}],"lineLimit":0})");
    // An empty optional field writes no key at all, while an empty vector still writes [].
    editor.lineLimit.reset();
    editor.selections.clear();
    editor.lines.clear();
    EXPECT_EQ(json::encode(editor), R"({"lines":[],"uti":"public.swift-source","selections":[]})");
    EXPECT_EQ(json::encodeWith([](json::Writer& w) { w.beginObject().endObject(); }), "{}");
    // Each call returns the writer for chaining. Commas appear only between siblings, including
    // after an empty container.
    EXPECT_EQ(json::encodeWith([](json::Writer& w) {
                  w.beginArray()
                      .null()
                      .boolean(true)
                      .boolean(false)
                      .beginObject()
                      .endObject()
                      .beginArray()
                      .endArray()
                      .endArray();
              }),
              "[null,true,false,{},[]]");
}

TEST(JsonWriting, EnumerationWithPayloads) {
    using sample::Modification;
    // Each case becomes a one-key object named after the case, with its payload under positional
    // keys _0, _1. Deleted's two numbers appear as one array under _0.
    EXPECT_EQ(json::encode(Modification{sample::Deleted{2, 4}}), R"({"deleted":{"_0":[2,4]}})");
    EXPECT_EQ(json::encode(Modification{sample::Inserted{1, {"x", "y"}}}), R"({"inserted":{"_0":1,"_1":["x","y"]}})");
    EXPECT_EQ(json::encode(Modification{sample::DeletedSelection{{{1, 2}, {3, 4}}}}),
              R"({"deletedSelection":{"_0":{"start":{"line":1,"character":2},"end":{"line":3,"character":4}}}})");
}

TEST(JsonWriting, RecordsRoundTrip) {
    // Mixes every escape kind, extreme int64 positions, a negative limit and a present optional
    // field; decoding the encoded text must give back an equal record.
    const sample::Editor editor{{"let x = \"/\\\"\n", "\t\u00e9\U0001F600\r\n", ""},
                                "public.swift-source",
                                {{{0, 0}, {0, 0}}, {{INT64_MAX, -1}, {INT64_MIN, 7}}},
                                -3,
                                "file:///Users/me/Project"};
    EXPECT_EQ(json::decode<sample::Editor>(json::encode(editor)), editor);

    const std::vector<sample::Modification> modifications{
        {sample::Deleted{0, 0}}, {sample::Inserted{5, {}}}, {sample::DeletedSelection{{{1, 0}, {0, 4}}}}};
    for (const auto& modification : modifications) {
        EXPECT_EQ(json::decode<sample::Modification>(json::encode(modification)), modification);
    }
    const sample::Quota quota{0.1f, true, false};
    // The float field prints as 0.1, the float's shortest form, inside a record too.
    EXPECT_EQ(json::encode(quota), R"({"percentRemaining":0.1,"unlimited":true,"overagePermitted":false})");
    EXPECT_EQ(json::decode<sample::Quota>(json::encode(quota)), quota);
}

TEST(JsonWriting, CapacityHintDoesNotChangeTheOutput) {
    // The constructor argument is a capacity hint only.
    json::Writer w(1 << 16);
    w.beginObject().key("k").string("v").endObject();
    // text() is read first, and take() afterwards must still yield the same text.
    EXPECT_EQ(w.text(), R"({"k":"v"})");
    EXPECT_EQ(w.take(), R"({"k":"v"})");
}

} // namespace
