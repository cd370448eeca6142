/*
 * Tests the JSON reader. A json::Document refuses invalid text when it is constructed, and
 * json::Value handles into it read fields on demand, throwing DecodingError with a kind, a coding
 * path to the failing value and a message. A number too big for 64 bits or for a double fails only
 * the accessor that needs it, while text that is not valid JSON fails the Document itself with an
 * empty path. decodingFailure and path let the table tests compare thrown errors, and the sample
 * records decode keyed records, optional fields and enumerations with payloads. Later tests cover
 * unescaping, iteration, document lifetime and several threads.
 */
#include "Tests/Platform/Foundation/Json/SampleRecords.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>

namespace {

namespace json = platform::json;
using platform::CodingKey;
using platform::CodingPath;
using platform::DecodingError;
using Kind = platform::DecodingError::Kind;

// Runs `read` on the root of `text` and returns the error it throws; fails the test when it throws none.
template <class Read> DecodingError decodingFailure(std::string_view text, Read read) {
    try {
        // Building the Document inside the try means parse errors are caught as well as errors
        // from `read`.
        const json::Document document(text);
        read(document.root());
    } catch (const DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "no DecodingError for " << text;
    // The failure is already recorded; this dummy error only lets the caller carry on with its
    // checks.
    return DecodingError::dataCorrupted({}, "none");
}

// Builds a CodingPath from mixed literals, with ints as index keys and strings as named keys:
// path({"x", 2}) is key `x` then index 2.
CodingPath path(std::initializer_list<std::variant<const char*, int>> steps) {
    CodingPath result;
    for (const auto& step : steps) {
        if (std::holds_alternative<int>(step)) {
            result.push_back(CodingKey::index(std::get<int>(step)));
        } else {
            result.push_back(CodingKey::key(std::get<const char*>(step)));
        }
    }
    return result;
}

struct IntegerCase {
    const char* json;
    // `failure` defaults to dataCorrupted, so only rows that expect typeMismatch or valueNotFound
    // set it.
    std::optional<std::int64_t> value; // absent: the read fails
    Kind failure = Kind::dataCorrupted;
};

class IntegerReading : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerReading, AcceptsWholeNumbersWithinSixtyFourBits) {
    const IntegerCase& c = GetParam();
    // Wrapping the number as field `n` gives every failure the path {"n"}.
    const std::string text = std::string("{\"n\":") + c.json + "}";
    if (c.value) {
        EXPECT_EQ(json::decodeWith(text, [](const json::Value& v) { return v["n"].asInt(); }), *c.value);
    } else {
        const DecodingError error = decodingFailure(text, [](const json::Value& v) { v["n"].asInt(); });
        EXPECT_EQ(error.kind(), c.failure) << error.debugDescription();
        EXPECT_EQ(error.codingPath(), path({"n"}));
    }
}

// Whole numbers written with a fraction or exponent are accepted (`5.0`, `1e2`, `0.5e1`, `-0`).
// Non-whole values and values past the int64 limits fail as dataCorrupted, as do numbers too large
// for the parser to hold. A string, boolean or array fails as typeMismatch, and null as
// valueNotFound.
INSTANTIATE_TEST_SUITE_P(
    Table, IntegerReading,
    testing::Values(
        IntegerCase{"5", 5}, IntegerCase{"5.0", 5}, IntegerCase{"-5.0", -5}, IntegerCase{"1e2", 100},
        IntegerCase{"-0", 0}, IntegerCase{"-0.0", 0}, IntegerCase{"9223372036854775807", INT64_MAX},
        IntegerCase{"-9223372036854775808", INT64_MIN}, IntegerCase{"-9223372036854775808.0", INT64_MIN},
        IntegerCase{"5.5", std::nullopt}, IntegerCase{"9223372036854775808", std::nullopt},
        IntegerCase{"9223372036854775807.0", std::nullopt}, IntegerCase{"1e300", std::nullopt},
        IntegerCase{"-1e19", std::nullopt}, IntegerCase{"\"5\"", std::nullopt, Kind::typeMismatch},
        // Read from the text, not through the nearest double.
        IntegerCase{"1.00000000000000001", std::nullopt}, IntegerCase{"0.99999999999999999", std::nullopt},
        IntegerCase{"9007199254740993.0", 9007199254740993}, IntegerCase{"90071992547409930e-1", 9007199254740993},
        IntegerCase{"-9007199254740993e0", -9007199254740993},
        IntegerCase{"1234567890123456789.0", 1234567890123456789}, IntegerCase{"0.5e1", 5},
        IntegerCase{"100000000000000000000e-2", 1000000000000000000},
        IntegerCase{"-9223372036854775809.0", std::nullopt}, IntegerCase{"1e-400", std::nullopt},
        IntegerCase{"0e999999999999", 0}, IntegerCase{"-0.0e-7", 0},
        // Beyond what the parser holds: only this field fails.
        IntegerCase{"1e400", std::nullopt}, IntegerCase{"-1E999", std::nullopt},
        IntegerCase{"1000000000000000000000000000000", std::nullopt},
        IntegerCase{"-1000000000000000000000000000000", std::nullopt},
        IntegerCase{"18446744073709551616", std::nullopt}, IntegerCase{"true", std::nullopt, Kind::typeMismatch},
        IntegerCase{"[5]", std::nullopt, Kind::typeMismatch}, IntegerCase{"null", std::nullopt, Kind::valueNotFound}));

TEST(JsonReading, NumberThatDoesNotFitNamesItself) {
    // The message repeats the number exactly as written, between angle brackets.
    const DecodingError error = decodingFailure(R"({"n":5.5})", [](const json::Value& v) { v["n"].asInt(); });
    EXPECT_EQ(error.debugDescription(), "Parsed JSON number <5.5> does not fit in Int.");
}

TEST(JsonReading, IntegersAreReadFromTheirOwnTextWhereverTheyStand) {
    // Strings with commas, colons and digits, nested containers, every kind of number before the ones read.
    const std::string text = R"({"s":"1,2:3.5","a":[1,-2.5,{"k:":[3e0,18446744073709551615]},[],{}],"t":true,"n":null,)"
                             R"("x":[9007199254740993.0,"9.5",1.00000000000000001,-0.0,[7.0e0]]})";
    const json::Document document(text);
    const json::Value root = document.root();
    // Each read succeeds although stranger numbers and nested strings come before it. `-0.0` reads
    // as 0, and `7.0e0` deep inside arrays reads as 7.
    EXPECT_EQ(root["a"].at(2)["k:"].at(0).asInt(), 3);
    EXPECT_EQ(root["x"].at(0).asInt(), 9007199254740993);
    EXPECT_EQ(root["x"].at(4).at(0).asInt(), 7);
    EXPECT_EQ(root["x"].at(3).asInt(), 0);
    // The non-whole neighbour fails at its own path x[2] without affecting the reads above.
    const DecodingError error = decodingFailure(text, [](const json::Value& v) { v["x"].at(2).asInt(); });
    EXPECT_EQ(error.kind(), Kind::dataCorrupted);
    EXPECT_EQ(error.codingPath(), path({"x", 2}));
    // A top-level number with surrounding spaces and an exponent: `12.0e1` is 120.
    EXPECT_EQ(json::decodeWith(" 12.0e1 ", [](const json::Value& v) { return v.asInt(); }), 120);
}

struct BigNumberCase {
    const char* json;
    // Holds the expected double when the number is within a double's range.
    std::optional<double> asDouble; // absent: the read fails as not fitting
};

class BigNumbers : public testing::TestWithParam<BigNumberCase> {};

// A number beyond 64 bits or beyond a double's range leaves the document readable; the readers of that one value
// that need an integer (or a finite number) fail, naming it as written.
TEST_P(BigNumbers, OnlyTheFieldThatNeedsTheNumberFails) {
    const BigNumberCase& c = GetParam();
    const std::string text = std::string(R"({"before":[1.5,2],"big":)") + c.json +
                             R"(,"ignored":[1e400,-123456789012345678901234567890],"line":3,"character":4.0})";
    // Position never reads `big` or `ignored`, so decoding succeeds and `character` 4.0 reads as
    // the whole number 4.
    EXPECT_EQ(json::decode<sample::Position>(text), (sample::Position{3, 4}));
    const json::Document document(text);
    const json::Value big = document.root()["big"];
    // An unreadable number still reports the kind `number`, and numbers before it still read.
    EXPECT_EQ(big.kind(), json::Value::Kind::number);
    EXPECT_EQ(document.root()["before"].at(0).asDouble(), 1.5);
    // Every failing read must point at `big`, be dataCorrupted, and name both the text and the
    // type that was asked for.
    const auto failure = [&text](const char* type, auto read) {
        const DecodingError error = decodingFailure(text, read);
        EXPECT_EQ(error.codingPath(), path({"big"}));
        EXPECT_EQ(error.kind(), Kind::dataCorrupted);
        EXPECT_EQ(error.debugDescription(),
                  std::string("Parsed JSON number <") + GetParam().json + "> does not fit in " + type + ".");
    };
    // None of these numbers fits in 64 bits, so the integer read fails for every row.
    failure("Int", [](const json::Value& v) { v["big"].asInt(); });
    // Numbers within a double's range read as the nearest double and float, for example
    // `99999999999999999999999` reads as 1e23. `1.8e308` is past the largest double, so it fails
    // like the exponent cases.
    if (c.asDouble) {
        EXPECT_EQ(big.asDouble(), *c.asDouble);
        EXPECT_EQ(big.asFloat(), static_cast<float>(*c.asDouble));
    } else {
        failure("Double", [](const json::Value& v) { v["big"].asDouble(); });
        failure("Float", [](const json::Value& v) { v["big"].asFloat(); });
    }
    // Asking for a string gives typeMismatch, not dataCorrupted: the value's kind is checked
    // before the number itself.
    EXPECT_EQ(decodingFailure(text, [](const json::Value& v) { v["big"].asString(); }).kind(), Kind::typeMismatch);
}

INSTANTIATE_TEST_SUITE_P(Table, BigNumbers,
                         testing::Values(BigNumberCase{"1e400", std::nullopt}, BigNumberCase{"-1.5E+999", std::nullopt},
                                         BigNumberCase{"1.8e308", std::nullopt},
                                         BigNumberCase{"1000000000000000000000000000000", 1e30},
                                         BigNumberCase{"-18446744073709551617", -18446744073709551617.0},
                                         BigNumberCase{"99999999999999999999999", 1e23}));

TEST(JsonReading, BigNumbersAsWholeDocumentsAndBesideFaults) {
    EXPECT_EQ(json::decodeWith("1e400", [](const json::Value& v) { return v.kind(); }), json::Value::Kind::number);
    // A number too big for 64 bits at index 0 does not stop index 1 from reading as 2.
    EXPECT_EQ(json::decodeWith("[100000000000000000000,2]", [](const json::Value& v) { return v.at(1).asInt(); }), 2);
    // A number that is wrong as written stays wrong beside a big one.
    for (const char* input : {"[1e400,01]", "[1e400,1.]", "{\"a\":1e400,\"b\":-}", "[1e400,tru]", "[1e400"}) {
        // Each input must fail when the Document is constructed, not later when a value is read.
        EXPECT_THROW(json::Document{std::string_view(input)}, DecodingError) << input;
    }
}

TEST(JsonReading, FloatingFields) {
    const std::string text =
        R"({"d":0.1,"i":7,"big":1e300,"f":0.1,"huge":1e39,"u":18446744073709551615,"max":3.4028235e+38,)"
        R"("edge":3.4028235677973366e+38})";
    const json::Document document(text);
    const json::Value root = document.root();
    EXPECT_EQ(root["d"].asDouble(), 0.1);
    EXPECT_EQ(root["i"].asDouble(), 7.0);
    EXPECT_EQ(root["big"].asDouble(), 1e300);
    // 18446744073709551615 is past int64, so asDouble gives the nearest double while asInt
    // (checked below) fails.
    EXPECT_EQ(root["u"].asDouble(), 18446744073709551615.0);
    EXPECT_EQ(root["f"].asFloat(), 0.1f);
    EXPECT_EQ(root["i"].asFloat(), 7.0f);
    try {
        // 1e39 is past the largest float, so asFloat fails as dataCorrupted, although asDouble
        // would hold it.
        root["huge"].asFloat();
        ADD_FAILURE() << "a number beyond Float's range was read";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), Kind::dataCorrupted);
    }
    EXPECT_THROW(root["u"].asInt(), DecodingError);
    // Written as the shortest text of the largest Float, a number a little above it still reads as that Float; from
    // the point where it would round to infinity it fails.
    EXPECT_EQ(root["max"].asFloat(), std::numeric_limits<float>::max());
    EXPECT_THROW(root["edge"].asFloat(), DecodingError);
}

TEST(JsonReading, BoolAndStringAreStrict) {
    // No accessor converts: 1 is not a bool, and neither 5 nor true is a string.
    const json::Document document(R"({"b":1,"s":5,"t":true,"text":"x"})");
    const json::Value root = document.root();
    EXPECT_THROW(root["b"].asBool(), DecodingError);
    EXPECT_THROW(root["s"].asString(), DecodingError);
    EXPECT_TRUE(root["t"].asBool());
    EXPECT_THROW(root["t"].asString(), DecodingError);
    EXPECT_EQ(root["text"].asString(), "x");
}

TEST(JsonReading, OptionalFieldIsAbsentWhenMissingOrNull) {
    const std::string missing = R"({"lines":[],"uti":"u","selections":[]})";
    const std::string null = R"({"lines":[],"uti":"u","selections":[],"lineLimit":null,"workspace":null})";
    const std::string present = R"({"lines":[],"uti":"u","selections":[],"lineLimit":0,"workspace":""})";
    EXPECT_EQ(json::decode<sample::Editor>(missing).lineLimit, std::nullopt);
    // An explicit null counts as absent for optional fields, just as a missing key does.
    EXPECT_EQ(json::decode<sample::Editor>(null).lineLimit, std::nullopt);
    EXPECT_EQ(json::decode<sample::Editor>(null).workspace, std::nullopt);
    EXPECT_EQ(json::decode<sample::Editor>(present).lineLimit, 0);
    // 0 and "" are present values, not absent ones.
    EXPECT_EQ(json::decode<sample::Editor>(present).workspace, "");

    // Present but of the wrong type is still an error, not absent.
    const std::string wrong = R"({"lines":[],"uti":"u","selections":[],"lineLimit":"3"})";
    const DecodingError error = decodingFailure(wrong, [](const json::Value& v) { sample::Editor::decode(v); });
    EXPECT_EQ(error.kind(), Kind::typeMismatch);
    EXPECT_EQ(error.codingPath(), path({"lineLimit"}));
}

TEST(JsonReading, UnknownKeysAreIgnoredAndTheLastDuplicateCounts) {
    // Unknown keys are skipped however deeply nested, and for the repeated `line` the later 3
    // replaces 1.
    const auto position = json::decode<sample::Position>(
        R"({"extra":{"deep":[1,2,{"x":null}]},"line":1,"character":2,"line":3,"other":"y"})");
    EXPECT_EQ(position, (sample::Position{3, 2}));
    const json::Document document(R"({"a":1,"a":null})");
    // The last duplicate, null, counts: contains still sees the key, but ifPresent treats the null
    // as absent.
    EXPECT_TRUE(document.root().contains("a"));
    EXPECT_FALSE(document.root().ifPresent("a"));
    EXPECT_FALSE(document.root().contains("b"));
}

struct FailureCase {
    const char* name;
    const char* json;
    Kind kind;
    CodingPath codingPath;
    // The name is used as the test's name and is not part of what is checked.
    const char* description; // empty: not checked
};

class DecodingFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(DecodingFailures, ReportKindPathAndDescription) {
    const FailureCase& c = GetParam();
    const DecodingError error = decodingFailure(c.json, [](const json::Value& v) { sample::Editor::decode(v); });
    EXPECT_EQ(error.kind(), c.kind) << platform::toString(error.kind()) << ": " << error.debugDescription();
    EXPECT_EQ(error.codingPath(), c.codingPath) << platform::codingPathDescription(error.codingPath());
    // An empty description string means the message is not compared.
    if (*c.description != '\0') {
        EXPECT_EQ(error.debugDescription(), c.description);
    }
}

// A missing key reports the path of the record that lacked it, without the key itself, so
// MissingDeepKey stops at selections[1].start and MissingKey at the root has an empty path. A null
// where a record belongs is valueNotFound at that element.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodingFailures,
    testing::Values(
        FailureCase{"MissingKey",
                    R"({"lines":[],"selections":[]})",
                    Kind::keyNotFound,
                    {},
                    R"(No value associated with key CodingKeys(stringValue: "uti", intValue: nil) ("uti").)"},
        FailureCase{"MissingNestedKey", R"({"lines":[],"uti":"","selections":[{"start":{"line":0,"character":0}}]})",
                    Kind::keyNotFound, path({"selections", 0}), ""},
        FailureCase{
            "MissingDeepKey",
            R"({"lines":[],"uti":"","selections":[{"start":{"line":0,"character":0},"end":{"line":1,"character":1}},{"start":{"line":0},"end":{}}]})",
            Kind::keyNotFound, path({"selections", 1, "start"}), ""},
        FailureCase{"NullRequired", R"({"lines":[],"uti":null,"selections":[]})", Kind::valueNotFound, path({"uti"}),
                    "Expected String value but found null instead."},
        FailureCase{"NullNestedRecord", R"({"lines":[],"uti":"","selections":[null]})", Kind::valueNotFound,
                    path({"selections", 0}), "Cannot get keyed decoding container -- found null value instead"},
        FailureCase{"WrongType", R"({"lines":[],"uti":5,"selections":[]})", Kind::typeMismatch, path({"uti"}),
                    "Expected to decode String but found number instead."},
        FailureCase{"ArrayForObject", R"({"lines":[],"uti":"","selections":[[]]})", Kind::typeMismatch,
                    path({"selections", 0}), "Expected to decode Dictionary<String, Any> but found an array instead."},
        FailureCase{"ObjectForArray", R"({"lines":{},"uti":"","selections":[]})", Kind::typeMismatch, path({"lines"}),
                    "Expected to decode Array<Any> but found a dictionary instead."},
        FailureCase{"LineNotAString", R"({"lines":["a","b",3],"uti":"","selections":[]})", Kind::typeMismatch,
                    path({"lines", 2}), ""},
        FailureCase{"RootNotAnObject", R"("text")", Kind::typeMismatch, {}, ""},
        FailureCase{
            "NotWhole",
            R"({"lines":[],"uti":"","selections":[{"start":{"line":0,"character":0.5},"end":{"line":0,"character":0}}]})",
            Kind::dataCorrupted, path({"selections", 0, "start", "character"}), ""}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(JsonReading, InvalidInputIsDataCorruptedWithAnEmptyPath) {
    const std::string deep = std::string(2000, '[') + std::string(2000, ']');
    const std::string unclosed(100000, '[');
    // Each input is refused: empty or blank text, trailing content, trailing commas, a leading
    // zero, single quotes, a missing colon, a lone surrogate escape, invalid or truncated UTF-8, a
    // raw control character, 2000 levels of nesting, and 100000 unclosed brackets. `deep` and
    // `unclosed` live until the loop ends, so their c_str pointers stay valid.
    const char* const inputs[] = {"",           "   ",        "{",
                                  "{} x",       "{}{}",       "[1,]",
                                  "{\"a\":1,}", "nul",        "01",
                                  "'a'",        "{\"a\" 1}",  "\"\\ud800\"",
                                  "\"\xff\"",   "[\"\xc3\"]", "\"\xed\xa0\x80\"",
                                  "\"a\x01\"",  deep.c_str(), unclosed.c_str()};
    for (const char* input : inputs) {
        // Traces only the first 20 bytes, so the very long inputs do not flood the output.
        SCOPED_TRACE(std::string(input).substr(0, 20));
        try {
            const json::Document document{std::string_view(input)};
            ADD_FAILURE() << "parsed";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), Kind::dataCorrupted);
            EXPECT_TRUE(error.codingPath().empty());
            EXPECT_EQ(error.debugDescription(), "The given data was not valid JSON.");
        }
    }
}

TEST(JsonReading, NestingUpToTheLimitIsRead) {
    // 1000 levels are accepted, while 2000 levels were refused above, so the nesting limit lies
    // between them.
    const std::string deep = std::string(1000, '[') + "7" + std::string(1000, ']');
    const json::Document document(deep);
    json::Value value = document.root();
    // Walk down by hand; each level is the only element of its array.
    std::vector<json::Value> levels{value};
    for (int depth = 0; depth < 1000; ++depth) {
        levels.push_back(levels.back().at(0));
    }
    EXPECT_EQ(levels.back().asInt(), 7);
    // The path gains one index entry per level, so it has 1000 entries.
    EXPECT_EQ(levels.back().codingPath().size(), 1000u);
}

TEST(JsonReading, TopLevelScalarsAndWhitespace) {
    EXPECT_EQ(json::decodeWith(" \t\r\n5\n", [](const json::Value& v) { return v.asInt(); }), 5);
    EXPECT_EQ(json::decodeWith("\"x\"", [](const json::Value& v) { return v.asString(); }), "x");
    EXPECT_TRUE(json::decodeWith("null", [](const json::Value& v) { return v.isNull(); }));
}

TEST(JsonReading, StringsAreUnescapedToUtf8) {
    const std::string text = R"(["a\"b\\c\/d","\n\r\t\b\f","\u0000x","\u00e9\u20ac\ud83d\ude00","é€😀","\u001f"])";
    const auto strings = json::decodeWith(text, [](const json::Value& v) { return v.asStringArray(); });
    ASSERT_EQ(strings.size(), 6u);
    EXPECT_EQ(strings[0], "a\"b\\c/d");
    EXPECT_EQ(strings[1], "\n\r\t\b\f");
    // The explicit length keeps the decoded NUL, which a C string literal would end at.
    EXPECT_EQ(strings[2], std::string("\0x", 2));
    EXPECT_EQ(strings[3], "\u00e9\u20ac\U0001F600");
    EXPECT_EQ(strings[4], "\u00e9\u20ac\U0001F600");
    EXPECT_EQ(strings[5], "\x1f");
}

TEST(JsonReading, ElementsIterateInOrderWithTheirIndices) {
    const json::Document document(R"({"list":[10,"x",null,[1],{}]})");
    std::vector<json::Value::Kind> kinds;
    std::vector<CodingPath> paths;
    const json::Value::Elements elements = document.root()["list"].elements();
    // size() is known before iterating, and the elements come in document order, each with its
    // index in the path.
    EXPECT_EQ(elements.size(), 5u);
    for (const json::Value& element : elements) {
        kinds.push_back(element.kind());
        paths.push_back(element.codingPath());
    }
    using K = json::Value::Kind;
    EXPECT_EQ(kinds, (std::vector<K>{K::number, K::string, K::null, K::array, K::object}));
    EXPECT_EQ(paths[3], path({"list", 3}));
    EXPECT_TRUE(json::Document("[]").root().elements().empty());
}

TEST(JsonReading, FixedElementsPastTheEndAreValueNotFound) {
    // Asking for index 1 of a one-element array is valueNotFound at the missing index r[1], not a
    // corrupt document.
    const DecodingError error = decodingFailure(R"({"r":[1]})", [](const json::Value& v) { v["r"].at(1); });
    EXPECT_EQ(error.kind(), Kind::valueNotFound);
    EXPECT_EQ(error.codingPath(), path({"r", 1}));
    EXPECT_EQ(error.debugDescription(), "Unkeyed container is at end.");
}

TEST(JsonReading, EnumerationWithPayloads) {
    using sample::Modification;
    // An enumeration is an object keyed by its case name, with the payload under `_0`, `_1` and so
    // on, in any order. A key that names no case, such as `note`, is not counted.
    EXPECT_EQ(json::decode<Modification>(R"({"deleted":{"_0":[2,4]},"note":1})"),
              (Modification{sample::Deleted{2, 4}}));
    EXPECT_EQ(json::decode<Modification>(R"({"inserted":{"_1":["a\n","b"],"_0":3,"_2":0}})"),
              (Modification{sample::Inserted{3, {"a\n", "b"}}}));
    EXPECT_EQ(json::decode<Modification>(
                  R"({"deletedSelection":{"_0":{"start":{"line":1,"character":2},"end":{"line":3,"character":1}}}})"),
              (Modification{sample::DeletedSelection{{{1, 2}, {3, 1}}}}));

    struct Bad {
        const char* json;
        Kind kind;
        CodingPath codingPath;
    };
    // Too many or no case keys fail at the root. A reversed pair [4,2] is refused as
    // dataCorrupted, a short array fails at its missing index, and a missing payload key fails at
    // the case.
    const Bad cases[] = {
        {R"({})", Kind::typeMismatch, {}},
        {R"({"other":{}})", Kind::typeMismatch, {}},
        {R"({"deleted":{"_0":[1,1]},"inserted":{"_0":0,"_1":[]}})", Kind::typeMismatch, {}},
        {R"({"deleted":{"_0":[4,2]}})", Kind::dataCorrupted, path({"deleted", "_0"})},
        {R"({"deleted":{"_0":[4]}})", Kind::valueNotFound, path({"deleted", "_0", 1})},
        {R"({"inserted":{"_0":1}})", Kind::keyNotFound, path({"inserted"})},
        {R"({"deleted":[1,2]})", Kind::typeMismatch, path({"deleted"})},
        {R"({"deleted":null})", Kind::valueNotFound, path({"deleted"})},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.json);
        const DecodingError error = decodingFailure(c.json, [](const json::Value& v) { Modification::decode(v); });
        EXPECT_EQ(error.kind(), c.kind) << error.debugDescription();
        EXPECT_EQ(error.codingPath(), c.codingPath) << platform::codingPathDescription(error.codingPath());
        // A failure to pick exactly one case also names the enumeration's type.
        if (c.kind == Kind::typeMismatch && c.codingPath.empty()) {
            EXPECT_EQ(error.debugDescription(), "Invalid number of keys found, expected one.");
            EXPECT_EQ(error.type(), "Modification");
        }
    }
}

TEST(JsonReading, NestedPathsReportTheMissingKeySeparately) {
    // The path stops at `inserted`; the missing payload key is only available through key().
    const DecodingError error =
        decodingFailure(R"({"inserted":{"_0":1}})", [](const json::Value& v) { sample::Modification::decode(v); });
    ASSERT_TRUE(error.key());
    EXPECT_EQ(error.key()->stringValue, "_1");
}

TEST(JsonReading, BytesAndValuesOutliveTheirInput) {
    std::vector<std::uint8_t> bytes;
    {
        const std::string text = R"({"line":4,"character":2})";
        bytes.assign(text.begin(), text.end());
    }
    // Decoding from a byte span gives the same result as from text.
    EXPECT_EQ(json::decode<sample::Position>(std::span<const std::uint8_t>(bytes)), (sample::Position{4, 2}));

    std::optional<json::Document> document;
    {
        std::string text = R"({"k":"value"})";
        document.emplace(text);
        // Overwriting the text after construction, and then moving the Document, shows that it
        // keeps its own copy of the input.
        text.assign(text.size(), 'x');
    }
    json::Document moved = std::move(*document);
    document.reset();
    EXPECT_EQ(moved.root()["k"].asStringView(), "value");
}

TEST(JsonReading, DocumentsMayNestOnOneThread) {
    // One document is decoded from the string value of another while the outer one is still in use
    // on the same thread; the outer value is unchanged afterwards.
    const json::Document outer(R"({"inner":"{\"line\":1,\"character\":2}"})");
    const json::Value text = outer.root()["inner"];
    EXPECT_EQ(json::decode<sample::Position>(text.asStringView()), (sample::Position{1, 2}));
    EXPECT_EQ(text.asStringView(), R"({"line":1,"character":2})");
}

TEST(JsonReading, ThreadsReadTheirOwnDocumentsAtOnce) {
    // Each thread reuses a parser of its own; documents of different sizes make the reused one grow in between.
    std::vector<std::future<bool>> results;
    for (int thread = 0; thread < 4; ++thread) {
        results.push_back(std::async(std::launch::async, [thread] {
            for (int round = 0; round < 200; ++round) {
                sample::Editor editor;
                // The line count varies between 0 and 49 from round to round, so consecutive
                // documents differ in size.
                editor.lines.assign(static_cast<std::size_t>((round * 7 + thread) % 50),
                                    "line " + std::to_string(round));
                editor.uti = std::to_string(thread);
                // Each round encodes a record and decodes it back; any difference makes the thread
                // report false.
                if (json::decode<sample::Editor>(json::encode(editor)) != editor) {
                    return false;
                }
            }
            return true;
        }));
    }
    for (auto& result : results) {
        // The timeout turns a hung thread into a failure instead of a stuck test run.
        ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_TRUE(result.get());
    }
}

} // namespace
