#include "SuggestionBasic/LineAnnotationParser.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using suggestionbasic::lineAnnotation;

// One row of the matching table: text is the input, and type, line and message are the expected
// fields; name becomes the test instance's name.
struct ParseCase {
    const char* name;
    std::string text;
    std::string type;
    std::int64_t line;
    std::string message;
};

// Lets gtest print a case by its name in failure output, rather than dumping its fields.
std::ostream& operator<<(std::ostream& out, const ParseCase& c) {
    return out << c.name;
}

class LineAnnotationParses : public testing::TestWithParam<ParseCase> {};

// Each field is checked with EXPECT rather than ASSERT, so a wrong type still reports whether the
// line and message came out right.
TEST_P(LineAnnotationParses, IntoTypeLineAndMessage) {
    const ParseCase& c = GetParam();
    const auto annotation = lineAnnotation(c.text);
    EXPECT_EQ(annotation.type, c.type);
    EXPECT_EQ(annotation.line, c.line);
    EXPECT_EQ(annotation.message, c.message);
}

// The exact bounds used by LargestLine and SmallestLine; the fallback table checks that one past
// either bound is rejected.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// The generator lambda at the end turns each case's name into its test name, so every name here
// must be unique and a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(
    Matching, LineAnnotationParses,
    testing::Values(ParseCase{"Typical", "warning: file.txt:7 value never read", "warning", 7, "value never read"},
                    ParseCase{"ColonAfterDigitsStaysInMessage", "error: file.txt:12: expected expression", "error", 12,
                              ": expected expression"},
                    ParseCase{"OnlyFirstWordOfType", "Compiler Error Hint: a:3", "Compiler", 3, ""},
                    ParseCase{"TypeSplitAtBlanksThenTrimmed", "  error  : x:5", "error", 5, ""},
                    ParseCase{"TabDoesNotSplitButIsTrimmed", "\terror: x:5 m", "error", 5, "m"},
                    ParseCase{"TabInsideTypeStays", "a\tb c: x:5", "a\tb", 5, ""},
                    ParseCase{"EmptyType", ": x:5 m", "", 5, "m"}, ParseCase{"BlankOnlyType", "   : x:5 m", "", 5, "m"},
                    ParseCase{"EmptyTypeAndLocation", "::1", "", 1, ""},
                    ParseCase{"EmptyLocationAndPlusSign", "a::+8m", "a", 8, "m"},
                    ParseCase{"NegativeZero", "a::-0", "a", 0, ""}, ParseCase{"NegativeLine", "a::-3 x", "a", -3, "x"},
                    ParseCase{"LettersRightAfterDigits", "a::12abc", "a", 12, "abc"},
                    ParseCase{"LeadingZerosDoNotOverflow", "a::000000000000000000000000042 m", "a", 42, "m"},
                    ParseCase{"LargestLine", "a::9223372036854775807", "a", int64Max, ""},
                    ParseCase{"SmallestLine", "a::-9223372036854775808", "a", int64Min, ""},
                    ParseCase{"MessageTrimmedOfNewlines", "e: x:3 \t msg \r\n", "e", 3, "msg"},
                    ParseCase{"CarriageReturnLineFeedBeforeType", "\r\ne: x:1", "e", 1, ""},
                    // U+00A0 and U+2003 are spaces (Zs), U+2028 a line separator (Zl), U+0085 a next line control.
                    ParseCase{"MessageTrimmedOfUnicodeSpaces", "e: x:3\u00A0msg\u2003\u2028\u0085", "e", 3, "msg"},
                    ParseCase{"TypeTrimmedOfUnicodeSpaces", "\u2003warn: x:3", "warn", 3, ""},
                    // A zero-width space is a format character, not whitespace.
                    ParseCase{"ZeroWidthSpaceIsNotTrimmed", "e: x:3 msg\u200B", "e", 3, "msg\u200B"},
                    ParseCase{"NonBreakingSpaceDoesNotSplitType", "a\u00A0b c: x:3", "a\u00A0b", 3, ""},
                    ParseCase{"NonAsciiText", "Ошибка: файл.swift:3 сообщение", "Ошибка", 3, "сообщение"},
                    // The combining mark joins the blank into another character, so the type is not split there.
                    ParseCase{"BlankWithCombiningMarkDoesNotSplit", "warn \u0301ing rest: x:1", "warn \u0301ing", 1,
                              ""},
                    // "2" with a combining keycap is one character and no digit: the number ends before it.
                    ParseCase{"DigitWithCombiningMarkEndsNumber", "a::12\u20E3x", "a", 1, "2\u20E3x"},
                    ParseCase{"CombiningMarkOnEarlierLetterLeavesColon", "e\u0301: x:4 m", "e\u0301", 4, "m"}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

struct FallbackCase {
    const char* name;
    std::string text;
};

std::ostream& operator<<(std::ostream& out, const FallbackCase& c) {
    return out << c.name;
}

class LineAnnotationFallsBack : public testing::TestWithParam<FallbackCase> {};

// The message must equal the input byte for byte, so blanks and newlines that the matching path
// would trim (see BlanksKept) survive here.
TEST_P(LineAnnotationFallsBack, ToWholeUntouchedText) {
    const FallbackCase& c = GetParam();
    const auto annotation = lineAnnotation(c.text);
    EXPECT_EQ(annotation.type, "");
    EXPECT_EQ(annotation.line, 0);
    EXPECT_EQ(annotation.message, c.text);
}

// The cases cover each way the form can fail: fewer than two colons, nothing or a blank after the
// second colon, a sign without digits or with two signs, a number outside int64, and a colon, sign
// or digit that a mark joins into a different character.
INSTANTIATE_TEST_SUITE_P(
    NotMatching, LineAnnotationFallsBack,
    testing::Values(FallbackCase{"Empty", ""}, FallbackCase{"NoColon", "error only"},
                    FallbackCase{"OneColon", "error: no location"}, FallbackCase{"NothingAfterSecondColon", "a::"},
                    FallbackCase{"BlankBeforeDigits", "error: x: 12 msg"},
                    FallbackCase{"LettersInsteadOfDigits", "error: x:abc"},
                    FallbackCase{"SignWithoutDigits", "error: x:-"}, FallbackCase{"PlusWithoutDigits", "a::+ 1"},
                    FallbackCase{"TwoSigns", "a::+-1"}, FallbackCase{"NumberMustFollowSecondColon", "a:b:c:4 x"},
                    FallbackCase{"OneAboveLargest", "a::9223372036854775808"},
                    FallbackCase{"OneBelowSmallest", "a::-9223372036854775809 m"},
                    FallbackCase{"FarTooLarge", "a::99999999999999999999999999 m"},
                    FallbackCase{"BlanksKept", "  warning only one: colon \n"},
                    // ":" followed by a combining mark is another character, so only one ":" is left here.
                    FallbackCase{"ColonWithCombiningMarkIsNoColon", "a:\u0301:5 m"},
                    FallbackCase{"SignWithCombiningMarkIsNoSign", "a::-\u03011"},
                    FallbackCase{"DigitWithCombiningMarkIsNoDigit", "a::5\u0301"},
                    // U+0600 is a prepended mark: it joins the ":" after it into one character.
                    FallbackCase{"PrependedMarkSwallowsColon", "x\u0600: y:3"}),
    [](const testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

// The string is built with an explicit length of 10 so the NUL byte is not cut off, and the
// message is compared as three bytes, "a", NUL, "b", which shows that parsing does not stop at an
// embedded NUL.
TEST(LineAnnotationTests, TextWithEmbeddedNulIsKeptWhole) {
    const std::string text("e: x:3 a\0b", 10);
    const auto annotation = lineAnnotation(text);
    EXPECT_EQ(annotation.line, 3);
    EXPECT_EQ(annotation.message, std::string("a\0b", 3));
}

} // namespace
