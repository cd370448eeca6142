/*
 * Checks the one-character predicates isLetter, isNumber, isUppercase, isWhitespace and isNewline
 * on a table of characters given as UTF-8 strings, and checks firstScalar's decoding of a text's
 * first scalar. Each row fixes all five answers at once, so it also says which predicates must
 * stay false. The rows cover the empty string, decomposed sequences judged the same as precomposed
 * ones, CR LF and Unicode line breaks, titlecase versus uppercase, and ill-formed or non-letter
 * clusters.
 */
#include "Platform/Text/CharacterProperties.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace platform::text {
namespace {

// Each bool is the expected result of the predicate with the matching name.
struct PropertyCase {
    const char* name;
    std::string character;
    bool letter;
    bool number;
    bool uppercase;
    bool whitespace;
    bool newline;
};

void PrintTo(const PropertyCase& c, std::ostream* os) {
    *os << c.name;
}

class CharacterPropertyTable : public testing::TestWithParam<PropertyCase> {};

TEST_P(CharacterPropertyTable, JudgesTheCharacter) {
    // The same five calls run for every row, so a row with all fields false, such as "Empty" or
    // "IllFormedByte", demands that no predicate accepts it.
    const PropertyCase& c = GetParam();
    EXPECT_EQ(isLetter(c.character), c.letter);
    EXPECT_EQ(isNumber(c.character), c.number);
    EXPECT_EQ(isUppercase(c.character), c.uppercase);
    EXPECT_EQ(isWhitespace(c.character), c.whitespace);
    EXPECT_EQ(isNewline(c.character), c.newline);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CharacterPropertyTable,
    testing::Values(PropertyCase{"Empty", "", false, false, false, false, false},
                    PropertyCase{"LowerAscii", "a", true, false, false, false, false},
                    PropertyCase{"UpperAscii", "Z", true, false, true, false, false},
                    PropertyCase{"Digit", "7", false, true, false, false, false},
                    PropertyCase{"Underscore", "_", false, false, false, false, false},
                    PropertyCase{"Space", " ", false, false, false, true, false},
                    PropertyCase{"Tab", "\t", false, false, false, true, false},
                    PropertyCase{"LineFeed", "\n", false, false, false, true, true},
                    PropertyCase{"CRLF", "\r\n", false, false, false, true, true},
                    PropertyCase{"NextLine", "\u0085", false, false, false, true, true},
                    PropertyCase{"LineSeparator", "\u2028", false, false, false, true, true},
                    PropertyCase{"NoBreakSpace", "\u00A0", false, false, false, true, false},
                    PropertyCase{"Superscript", "\u00B2", false, true, false, false, false},
                    PropertyCase{"VulgarFraction", "\u00BD", false, true, false, false, false},
                    PropertyCase{"ArabicIndicDigit", "\u0663", false, true, false, false, false},
                    PropertyCase{"RomanNumeral", "\u216B", true, true, true, false, false},
                    PropertyCase{"PrecomposedUpper", "\u00C9", true, false, true, false, false},
                    PropertyCase{"DecomposedUpper", "E\u0301", true, false, true, false, false},
                    PropertyCase{"DecomposedLower", "e\u0301", true, false, false, false, false},
                    PropertyCase{"SharpS", "\u00DF", true, false, false, false, false},
                    PropertyCase{"TitlecaseDigraph", "\u01C5", true, false, false, false, false},
                    PropertyCase{"UppercaseDigraph", "\u01C4", true, false, true, false, false},
                    PropertyCase{"Ideograph", "\u4E2D", true, false, false, false, false},
                    PropertyCase{"CombiningMarkAlone", "\u0301", false, false, false, false, false},
                    PropertyCase{"EmojiWithSkinTone", "\U0001F44D\U0001F3FD", false, false, false, false, false},
                    PropertyCase{"IllFormedByte", "\xFF", false, false, false, false, false}),
    [](const testing::TestParamInfo<PropertyCase>& info) { return info.param.name; });

TEST(FirstScalar, DecodesOrReplaces) {
    EXPECT_EQ(firstScalar(""), std::nullopt);
    EXPECT_EQ(firstScalar("abc"), U'a');
    EXPECT_EQ(firstScalar("\u00E9t\u00E9"), U'\u00E9');
    EXPECT_EQ(firstScalar("\U0001F600"), U'\U0001F600');
    EXPECT_EQ(firstScalar("\xE2\x82"), U'\uFFFD');
    EXPECT_EQ(firstScalar("\xED\xA0\x80"), U'\uFFFD') << "an encoded surrogate is ill-formed";
}

} // namespace
} // namespace platform::text
