/*
 * Tests SegmentedText, which keeps a text together with its character boundaries and one code per
 * character. Every answer is checked against free functions that work afresh from the bytes.
 * expectAgreesWithFreeFunctions is the shared oracle. It is applied to random texts built from
 * pieces that exercise each segmentation rule, to every byte slice of such texts, and to slices of
 * slices. Table rows pin search results by canonical equivalence. A scan of all Unicode scalars
 * with ICU's NFC normalizer backs the rule the per-character codes rely on.
 */
#include "Platform/Text/SegmentedText.hpp"

#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Comparison.hpp"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/utf16.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {
namespace {

// What a character's code must be: its normal form when that is one ASCII byte other than 0, else 0.
char expectedCode(std::string_view character) {
    // For example, U+212A normalises to K and so gets K. U+00E9 stays two bytes after NFC and so
    // gets 0.
    const std::string form = precomposedStringWithCanonicalMapping(character);
    return form.size() == 1 && static_cast<unsigned char>(form[0]) < 0x80 ? form[0] : '\0';
}

std::string printable(std::string_view text) {
    // Escapes control and ill-formed bytes so failure messages stay readable.
    return testing::PrintToString(std::string(text));
}

// Every answer of a segmented text against the free functions on the same bytes, which segment and compare afresh.
void expectAgreesWithFreeFunctions(const SegmentedText& segmented, const std::vector<std::string>& needles) {
    const std::string_view text = segmented.text();
    const std::vector<std::string_view> expected = characters(text);
    ASSERT_EQ(segmented.characterCount(), expected.size()) << printable(text);
    ASSERT_EQ(segmented.codes().size(), expected.size()) << printable(text);
    // Offsets run to one past the character count, so clamped out-of-range requests must also
    // agree.
    for (std::size_t n = 0; n <= expected.size() + 1; ++n) {
        ASSERT_EQ(segmented.byteOffsetOfCharacter(n), byteOffsetOfCharacter(text, n)) << printable(text) << " " << n;
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(segmented.codes()[i], expectedCode(expected[i])) << printable(text) << " at " << i;
        ASSERT_EQ(segmented.character(i), expected[i]) << printable(text) << " at " << i;
    }
    // Asking for the character at index characterCount gives an empty view.
    ASSERT_EQ(segmented.character(expected.size()), "") << printable(text);
    for (const CharacterSet set :
         {CharacterSet::whitespaces(), CharacterSet::whitespacesAndNewlines(), CharacterSet::punctuationCharacters()}) {
        const SegmentedText trimmed = segmented.trimmingCharacters(set);
        ASSERT_EQ(trimmed.text(), trimmingCharacters(text, set)) << printable(text);
        // Equal data() pointers show that trimming returns a view into the same buffer.
        ASSERT_EQ(trimmed.text().data(), trimmingCharacters(text, set).data()) << printable(text);
        ASSERT_EQ(trimmed.characterCount(), characterCount(trimmed.text())) << printable(text);
        ASSERT_EQ(trimmed.codes().size(), trimmed.characterCount()) << printable(text);
    }
    // Every byte offset, including those inside a character and one past the end, must map to the
    // same character offset.
    for (std::size_t byte = 0; byte <= text.size() + 1; ++byte) {
        ASSERT_EQ(segmented.characterOffsetOfByte(byte), characterOffsetOfByte(text, byte))
            << printable(text) << " at " << byte;
    }
    for (const std::string& needle : needles) {
        ASSERT_EQ(segmented.hasPrefix(needle), hasPrefix(text, needle)) << printable(text) << printable(needle);
        ASSERT_EQ(segmented.hasSuffix(needle), hasSuffix(text, needle)) << printable(text) << printable(needle);
        ASSERT_EQ(segmented.contains(needle), contains(text, needle)) << printable(text) << printable(needle);
        ASSERT_EQ(segmented.find(needle), find(text, needle)) << printable(text) << printable(needle);
        ASSERT_EQ(segmented.findLast(needle), findLast(text, needle)) << printable(text) << printable(needle);
    }
}

// Pieces that every segmentation rule reacts to: CR LF and lone CR and LF, combining marks after letters, blanks and
// braces, emoji with ZWJ and skin tones, runs of regional indicators, Hangul jamo, a prepended mark, an Indic
// conjunct, ill-formed bytes, and the three scalars whose normal form is ASCII.
const std::vector<std::string>& pieces() {
    static const std::vector<std::string> all = {
        "a",       "K",      "f",          "func ",      "Int",        " ",          "\t",         "\r",
        "\n",      "\r\n",   "{",          "}",          "(",          ")",          ":",          ",",
        "/",       "*",      "\"",         ";",          "`",          "\u0301",     "\u0308",     "\u00E9",
        "e\u0301", "\u200D", "\U0001F469", "\U0001F4BB", "\U0001F3FD", "\U0001F1EB", "\U0001F1F7", "\U0001F44D",
        "\u1100",  "\u1161", "\u11A8",     "\uD55C",     "\u0600",     "\u0915",     "\u094D",     "\u0937",
        "\u0903",  "\u4E2D", "\u00A0",     "\u3000",     "\u2028",     "\u0085",     "\uFE0F",     "\u212A",
        "\u037E",  "\u1FEF", "\xFF",       "\xE2\x82",   "\xCD",       "\u0394"};
    return all;
}

// Includes the empty needle, ASCII needles that a following mark can absorb, the scalars with
// ASCII normal forms, a lone mark, an ill-formed byte and half a flag.
const std::vector<std::string>& needles() {
    static const std::vector<std::string> all = {
        "",       "a",       "K",      "func ",  "Int",    "{",    "(",       ")",         ":",
        "//",     "/*",      ";",      "`",      "e",      "\n",   "\r",      "\r\n",      " ",
        "\u00E9", "e\u0301", "\u212A", "\u037E", "\u0301", "\xFF", "a\u0301", "\U0001F1EB"};
    return all;
}

std::string randomText(std::mt19937& random, std::size_t length) {
    std::uniform_int_distribution<std::size_t> pick(0, pieces().size() - 1);
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += pieces()[pick(random)];
    }
    return text;
}

TEST(SegmentedText, AgreesWithTheFreeFunctionsOnRandomMixedTexts) {
    // The fixed seed makes runs repeatable; lengths cycle through 0 to 24 pieces.
    std::mt19937 random(20261215);
    for (int round = 0; round < 150; ++round) {
        const std::string text = randomText(random, static_cast<std::size_t>(round % 25));
        expectAgreesWithFreeFunctions(SegmentedText(text), needles());
    }
}

// Slices share the segmentation of the text they are cut from when both ends are boundaries, and are segmented
// afresh otherwise; either way they must answer as the slice's bytes segmented on their own.
TEST(SegmentedText, EverySliceAnswersAsItsOwnBytes) {
    std::mt19937 random(77);
    for (int round = 0; round < 40; ++round) {
        const std::string text = randomText(random, static_cast<std::size_t>(round % 10));
        const SegmentedText whole(text);
        // Every begin and end byte, including those inside multi-byte characters, so slices that
        // cut through characters are covered; lengths stay at 9 pieces or fewer because the loop
        // is quadratic.
        for (std::size_t begin = 0; begin <= text.size(); ++begin) {
            for (std::size_t end = begin; end <= text.size(); ++end) {
                const SegmentedText part = whole.slice(begin, end);
                ASSERT_EQ(part.text(), std::string_view(text).substr(begin, end - begin));
                expectAgreesWithFreeFunctions(part, {"{", "K", "\r\n", "e\u0301"});
            }
        }
        // n runs one past the count to check clamping of both operations.
        for (std::size_t n = 0; n <= whole.characterCount() + 1; ++n) {
            ASSERT_EQ(whole.prefixCharacters(n).text(), prefixCharacters(text, n)) << printable(text);
            ASSERT_EQ(whole.dropFirstCharacters(n).text(), dropFirstCharacters(text, n)) << printable(text);
            // A slice of a slice still answers as its own bytes.
            const SegmentedText rest = whole.dropFirstCharacters(n);
            expectAgreesWithFreeFunctions(rest.prefixCharacters(1), {"K"});
        }
    }
}

struct SearchCase {
    const char* name;
    std::string text;
    std::string needle;
    std::optional<TextRange> first;
    std::optional<TextRange> last;
};

void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.name;
}

class SegmentedSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(SegmentedSearch, FindsWholeCharactersByCanonicalEquivalence) {
    const SearchCase& c = GetParam();
    const SegmentedText text(c.text);
    EXPECT_EQ(text.find(c.needle), c.first);
    EXPECT_EQ(text.findLast(c.needle), c.last);
    EXPECT_EQ(text.contains(c.needle), c.first.has_value());
}

// In KelvinSignIsK, U+212A takes bytes 1..4 and matches K, and the two-byte U+00E9 puts the plain
// K at 7..8. U+037E normalises to a semicolon. In DecomposedNeedleGoesToTheComparison, the needle
// matches U+00E9 at 3..5 and e plus U+0301 at 9..12. An empty needle gives 0..0 first and the end,
// 2..2, last.
INSTANTIATE_TEST_SUITE_P(
    Table, SegmentedSearch,
    testing::Values(SearchCase{"KelvinSignIsK", "x\u212A \u00E9K", "K", TextRange{1, 4}, TextRange{7, 8}},
                    SearchCase{"GreekQuestionMarkIsSemicolon", "\u00E9\u037E", ";", TextRange{2, 4}, TextRange{2, 4}},
                    SearchCase{"LetterWithMarkIsNotTheLetter", "e\u0301 e", "e", TextRange{4, 5}, TextRange{4, 5}},
                    SearchCase{"BraceWithMarkIsNotABrace", "{\u0301\u00E9{", "{", TextRange{5, 6}, TextRange{5, 6}},
                    SearchCase{"CRLFHoldsNoLF", "\u00E9\r\n", "\n", std::nullopt, std::nullopt},
                    SearchCase{"LoneLFAfterCRLF", "\u00E9\r\n\n", "\n", TextRange{4, 5}, TextRange{4, 5}},
                    SearchCase{"DecomposedNeedleGoesToTheComparison", "caf\u00E9 cafe\u0301", "e\u0301",
                               TextRange{3, 5}, TextRange{9, 12}},
                    SearchCase{"NeedleAcrossCharacters", "\u00E9func \u00E9", "func ", TextRange{2, 7},
                               TextRange{2, 7}},
                    SearchCase{"IllFormedBytesAreNoNeedle", "\xFF{\xFF", "{", TextRange{1, 2}, TextRange{1, 2}},
                    SearchCase{"EmptyNeedle", "\u00E9", "", TextRange{0, 0}, TextRange{2, 2}}),
    [](const testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

TEST(SegmentedText, SliceCutInsideACharacterIsSegmentedAfresh) {
    // Trimming by scalars can cut a blank from the combining mark it carries.
    const std::string text = "x \u0301{";
    const SegmentedText whole(text);
    // The blank and U+0301 form one character, so the characters are x, the blank with its mark,
    // and {.
    ASSERT_EQ(whole.characterCount(), 3U);
    // Byte 2 falls inside the second character, so this slice is segmented on its own: the lone
    // mark becomes a character with code 0, followed by {.
    const SegmentedText part = whole.slice(2, text.size());
    EXPECT_EQ(part.characterCount(), 2U);
    EXPECT_EQ(part.codes(), std::string_view("\0{", 2));
    // A byte range that starts off a character boundary has no character range; starting at byte 1
    // gives characters 1..3.
    EXPECT_EQ(whole.characterRangeOfBytes({2, text.size()}), std::nullopt);
    EXPECT_EQ(whole.characterRangeOfBytes({1, text.size()}), (TextRange{1, 3}));
}

// The codes rely on exactly three scalars having a canonical decomposition that is one ASCII scalar.
TEST(SegmentedText, OnlyThreeScalarsDecomposeToASCII) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    ASSERT_TRUE(U_SUCCESS(status));
    std::vector<UChar32> found;
    // Scans every scalar above ASCII, skipping surrogates because they are not scalars.
    for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
        if (U_IS_SURROGATE(c)) {
            continue;
        }
        icu::UnicodeString decomposition;
        // Keeps scalars whose NFC decomposition mapping is one UTF-16 unit below 0x80.
        if (nfc->getDecomposition(c, decomposition) && decomposition.length() == 1 && decomposition.charAt(0) < 0x80) {
            found.push_back(c);
        }
    }
    // U+037E maps to a semicolon, U+1FEF to a grave accent and U+212A to K; the pieces and needles
    // use all three.
    EXPECT_EQ(found, (std::vector<UChar32>{0x037E, 0x1FEF, 0x212A}));
}

} // namespace
} // namespace platform::text
