/*
 * Table-driven tests for canonical equivalence, prefix and suffix checks, and first and last
 * occurrence search on UTF-8 text. Each row holds its inputs and expected answers. PrintTo prints
 * only the row's name, and the instantiation's name generator uses that name as the test's
 * parameter suffix, so names must be unique and valid in a test name. The rows pin down that
 * matching works on whole characters compared in canonical form. A match never splits CR LF, a
 * letter from its combining mark, a flag pair or an emoji sequence.
 */
#include "Platform/Text/Comparison.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace platform::text {
namespace {

// One row: two texts and whether they must compare as canonically equivalent.
struct EquivalenceCase {
    const char* name;
    std::string a;
    std::string b;
    bool equivalent;
};

// gtest finds this overload by argument-dependent lookup when it prints a parameter, so failure
// output shows only the row name.
void PrintTo(const EquivalenceCase& c, std::ostream* os) {
    *os << c.name;
}

class CanonicalEquivalence : public testing::TestWithParam<EquivalenceCase> {};

TEST_P(CanonicalEquivalence, ComparesByNormalForm) {
    const EquivalenceCase& c = GetParam();
    // Equivalence must be symmetric, so every row is checked in both argument orders.
    EXPECT_EQ(canonicallyEquivalent(c.a, c.b), c.equivalent);
    EXPECT_EQ(canonicallyEquivalent(c.b, c.a), c.equivalent);
}

// U+212A equals K because its canonical decomposition is K. U+FB01 has only a compatibility
// decomposition, so it stays different from fi. Ill-formed bytes match only byte for byte, and
// they do not stop the well-formed characters beside them from being compared in normal form.
INSTANTIATE_TEST_SUITE_P(
    Table, CanonicalEquivalence,
    testing::Values(EquivalenceCase{"Identical", "abc", "abc", true}, EquivalenceCase{"BothEmpty", "", "", true},
                    EquivalenceCase{"DifferentAscii", "abc", "abd", false},
                    EquivalenceCase{"PrecomposedAndDecomposed", "caf\u00E9", "cafe\u0301", true},
                    EquivalenceCase{"BaseLetterIsNotAccented", "cafe", "caf\u00E9", false},
                    EquivalenceCase{"MarksInEitherCanonicalOrder", "a\u0301\u0323", "a\u0323\u0301", true},
                    EquivalenceCase{"KelvinSignIsK", "\u212A", "K", true},
                    EquivalenceCase{"HangulSyllableAndJamo", "\uD55C", "\u1112\u1161\u11AB", true},
                    EquivalenceCase{"CompatibilityIsNotCanonical", "\uFB01", "fi", false},
                    EquivalenceCase{"CRLFIsNotLF", "\r\n", "\n", false},
                    EquivalenceCase{"SameIllFormedBytes",
                                    "\xFF"
                                    "a",
                                    "\xFF"
                                    "a",
                                    true},
                    EquivalenceCase{"DifferentIllFormedBytes", "\xFF", "\xFE", false},
                    EquivalenceCase{"IllFormedBesideDecomposed", "\u00E9\xFF", "e\u0301\xFF", true}),
    [](const testing::TestParamInfo<EquivalenceCase>& info) { return info.param.name; });

// isPrefix and isSuffix are the expected answers of hasPrefix and hasSuffix for the same text and
// affix.
struct AffixCase {
    const char* name;
    std::string text;
    std::string affix;
    bool isPrefix;
    bool isSuffix;
};

void PrintTo(const AffixCase& c, std::ostream* os) {
    *os << c.name;
}

class Affixes : public testing::TestWithParam<AffixCase> {};

// An affix must end on a character boundary of the text. CR is not a prefix of CR LF, and a bare e
// is not a prefix of e plus U+0301, because each of those is one character.
TEST_P(Affixes, MatchWholeCharacters) {
    const AffixCase& c = GetParam();
    EXPECT_EQ(hasPrefix(c.text, c.affix), c.isPrefix);
    EXPECT_EQ(hasSuffix(c.text, c.affix), c.isSuffix);
}

// In DecomposedMatchesPrecomposed, the two-byte U+00E9 at both ends matches e plus U+0301 by
// equivalence. A woman emoji is no prefix of the ZWJ sequence it starts, and one regional
// indicator is no prefix of the flag pair it starts.
INSTANTIATE_TEST_SUITE_P(
    Table, Affixes,
    testing::Values(AffixCase{"EmptyAffix", "abc", "", true, true}, AffixCase{"EmptyText", "", "a", false, false},
                    AffixCase{"Ascii", "//x//", "//", true, true}, AffixCase{"Longer", "ab", "abc", false, false},
                    AffixCase{"CRIsNotAPrefixOfCRLF", "\r\nabc", "\r", false, false},
                    AffixCase{"LFIsNotASuffixOfCRLF", "abc\r\n", "\n", false, false},
                    AffixCase{"CRLFBothEnds", "\r\nx\r\n", "\r\n", true, true},
                    AffixCase{"LoneCR", "\rx\r", "\r", true, true},
                    AffixCase{"BaseLetterIsNotAnAffix", "e\u0301te\u0301", "e", false, false},
                    AffixCase{"DecomposedMatchesPrecomposed", "\u00E9t\u00E9", "e\u0301", true, true},
                    AffixCase{"AsciiAffixOfNonAsciiText", "{ \u4E2D }", "{", true, false},
                    AffixCase{"KelvinSign", "\u212Aelvin", "K", true, false},
                    AffixCase{"PartOfAnEmojiSequence", "\U0001F469\u200D\U0001F4BB", "\U0001F469", false, false},
                    AffixCase{"HalfAFlag", "\U0001F1EB\U0001F1F7", "\U0001F1EB", false, false}),
    [](const testing::TestParamInfo<AffixCase>& info) { return info.param.name; });

// first and last are byte ranges into text; nullopt means the needle does not occur.
struct FindCase {
    const char* name;
    std::string text;
    std::string needle;
    std::optional<TextRange> first;
    std::optional<TextRange> last;
};

void PrintTo(const FindCase& c, std::ostream* os) {
    *os << c.name;
}

class Occurrences : public testing::TestWithParam<FindCase> {};

TEST_P(Occurrences, FindWholeCharacterSequences) {
    const FindCase& c = GetParam();
    EXPECT_EQ(find(c.text, c.needle), c.first);
    EXPECT_EQ(findLast(c.text, c.needle), c.last);
    // contains must agree with whether find found anything.
    EXPECT_EQ(contains(c.text, c.needle), c.first.has_value());
}

// PlainSubstring finds if( inside elif( at bytes 2..5, so find is not bound to words. In
// AfterNonAscii, U+00E9 takes two bytes, so the first ( is at 2..3. In ParenthesisWithMark, the (
// that carries U+0301 is one character with its mark, so only the plain ( at byte 7 counts. In
// TypeNameInEmojiLine, the thumbs-up and skin tone take 4+4 bytes, and with the blank and "let s:
// " String starts at 16. An empty needle is found at 0..0 first and at the end last.
INSTANTIATE_TEST_SUITE_P(
    Table, Occurrences,
    testing::Values(FindCase{"EmptyNeedle", "abc", "", TextRange{0, 0}, TextRange{3, 3}},
                    FindCase{"Missing", "abc", "x", std::nullopt, std::nullopt},
                    FindCase{"PlainSubstring", "elif(x) if(y)", "if(", TextRange{2, 5}, TextRange{8, 11}},
                    FindCase{"LFInsideCRLF", "a\r\nb", "\n", std::nullopt, std::nullopt},
                    FindCase{"CRInsideCRLF", "a\r\nb", "\r", std::nullopt, std::nullopt},
                    FindCase{"CRLF", "a\r\nb\r\n", "\r\n", TextRange{1, 3}, TextRange{4, 6}},
                    FindCase{"LoneCRBesideCRLF", "\r\r\n", "\r", TextRange{0, 1}, TextRange{0, 1}},
                    FindCase{"AfterNonAscii", "\u00E9(x(", "(", TextRange{2, 3}, TextRange{4, 5}},
                    FindCase{"DecomposedNeedleInPrecomposedText", "caf\u00E9 caf\u00E9", "e\u0301", TextRange{3, 5},
                             TextRange{9, 11}},
                    FindCase{"BaseLetterOfAccentedOne", "e\u0301", "e", std::nullopt, std::nullopt},
                    FindCase{"ParenthesisWithMark", "f(\u0301) g(", "(", TextRange{7, 8}, TextRange{7, 8}},
                    FindCase{"TypeNameInEmojiLine", "\U0001F44D\U0001F3FD let s: String", "String", TextRange{16, 22},
                             TextRange{16, 22}}),
    [](const testing::TestParamInfo<FindCase>& info) { return info.param.name; });

} // namespace
} // namespace platform::text
