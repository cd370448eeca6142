/*
 * Tests extended grapheme cluster segmentation and the helpers built on it: iteration, count,
 * first and last character, conversion between character and byte offsets, prefix, suffix and drop
 * functions, and the isASCII check. Table rows pin the Unicode rules for CR LF, marks, ZWJ and
 * modifier sequences, regional indicator pairs, Hangul, prepend, and the handling of ill-formed
 * UTF-8. The reference is ICU's root-locale character break iterator over the whole text, without
 * any fast path. Random texts and long texts built around step and check boundaries must match
 * that reference, so a shortcut in counting or in scanning from the end cannot drift from full
 * segmentation.
 */
#include "Platform/Text/Characters.hpp"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace platform::text {
namespace {

std::vector<std::string> strings(const std::vector<std::string_view>& views) {
    // Owned copies let gtest compare against the expected vector of strings and print both sides.
    return {views.begin(), views.end()};
}

struct SegmentationCase {
    const char* name;
    std::string text;
    std::vector<std::string> characters;
};

void PrintTo(const SegmentationCase& c, std::ostream* os) {
    *os << c.name;
}

class Segmentation : public testing::TestWithParam<SegmentationCase> {};

TEST_P(Segmentation, CutsTextIntoExtendedGraphemeClusters) {
    // One row checks four functions; first and last are skipped for the empty text, which has no
    // character.
    const SegmentationCase& c = GetParam();
    EXPECT_EQ(strings(characters(c.text)), c.characters);
    EXPECT_EQ(characterCount(c.text), c.characters.size());
    if (!c.characters.empty()) {
        EXPECT_EQ(firstCharacter(c.text), c.characters.front());
        EXPECT_EQ(lastCharacter(c.text), c.characters.back());
    }
}

// CR followed by LF joins, but LF followed by CR does not, and a mark after CR or tab stands alone
// because controls take no extension. Prepend U+0600 joins the digit after it. Each ill-formed
// byte is its own character, while the truncated sequence E2 82 stays whole, and a mark still
// joins an ill-formed byte.
INSTANTIATE_TEST_SUITE_P(
    Table, Segmentation,
    testing::Values(
        SegmentationCase{"Empty", "", {}}, SegmentationCase{"Ascii", "ab c", {"a", "b", " ", "c"}},
        SegmentationCase{"CRLFIsOne", "a\r\nb", {"a", "\r\n", "b"}},
        SegmentationCase{"LoneCR", "a\rb\r", {"a", "\r", "b", "\r"}},
        SegmentationCase{"CRBeforeCRLF", "\r\r\n", {"\r", "\r\n"}}, SegmentationCase{"LFThenCR", "\n\r", {"\n", "\r"}},
        SegmentationCase{"CombiningMark", "e\u0301x", {"e\u0301", "x"}},
        SegmentationCase{"TwoCombiningMarks", "a\u0323\u0301", {"a\u0323\u0301"}},
        SegmentationCase{"MarkAfterCRStandsAlone", "\r\u0301", {"\r", "\u0301"}},
        SegmentationCase{"MarkAfterTabStandsAlone", "\t\u0301", {"\t", "\u0301"}},
        SegmentationCase{"EmojiWithZWJ", "\U0001F469\u200D\U0001F4BBx", {"\U0001F469\u200D\U0001F4BB", "x"}},
        SegmentationCase{"SkinTone", "\U0001F44D\U0001F3FD!", {"\U0001F44D\U0001F3FD", "!"}},
        SegmentationCase{
            "ZWJAndSkinTone", "\U0001F469\U0001F3FD\u200D\U0001F4BB", {"\U0001F469\U0001F3FD\u200D\U0001F4BB"}},
        SegmentationCase{
            "Flags", "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", {"\U0001F1EB\U0001F1F7", "\U0001F1E9\U0001F1EA"}},
        SegmentationCase{
            "OddRegionalIndicator", "\U0001F1EB\U0001F1F7\U0001F1E9", {"\U0001F1EB\U0001F1F7", "\U0001F1E9"}},
        SegmentationCase{"HangulSyllables", "\uD55C\uAD6D", {"\uD55C", "\uAD6D"}},
        SegmentationCase{"HangulJamo", "\u1112\u1161\u11AB\u1100", {"\u1112\u1161\u11AB", "\u1100"}},
        SegmentationCase{"PrependJoinsFollowingDigit", "\u06001 x", {"\u06001", " ", "x"}},
        SegmentationCase{
            "NonAsciiBetweenAscii", "if (caf\u00E9) {", {"i", "f", " ", "(", "c", "a", "f", "\u00E9", ")", " ", "{"}},
        SegmentationCase{"IllFormedBytesEachOne", "\xFF\xFE", {"\xFF", "\xFE"}},
        SegmentationCase{"TruncatedSequenceIsOne", "a\xE2\x82", {"a", "\xE2\x82"}},
        SegmentationCase{"TruncatedSequenceBeforeAscii", "\xE2\x82z", {"\xE2\x82", "z"}},
        SegmentationCase{"MarkJoinsIllFormedByte", "\xFF\u0301", {"\xFF\u0301"}}),
    [](const testing::TestParamInfo<SegmentationCase>& info) { return info.param.name; });

TEST(CharacterOffsets, ByteOffsetOfCharacterIsClamped) {
    const std::string text = "e\u0301\r\n\U0001F1EB\U0001F1F7z"; // é (3 bytes), CR LF, a flag (8 bytes), z
    // The characters start at 0 (é), 3 (CR LF), 5 (flag) and 13 (z), and the text ends at 14; n of
    // 4 or more clamps to the text size.
    const std::vector<std::size_t> expected = {0, 3, 5, 13, 14, 14, 14};
    for (std::size_t n = 0; n < expected.size(); ++n) {
        EXPECT_EQ(byteOffsetOfCharacter(text, n), expected[n]) << n;
    }
    // CR LF at bytes 1 and 2 is one character, so character 2 ("b") starts at byte 3.
    EXPECT_EQ(byteOffsetOfCharacter("a\r\nb", 2), 3u);
    EXPECT_EQ(byteOffsetOfCharacter("", 3), 0u);
}

TEST(CharacterOffsets, CharacterOffsetOfByteRoundsDownInsideACharacter) {
    // The bytes are a at 0, e at 1, the mark at 2 and 3, CR at 4, LF at 5 and b at 6, with the end
    // at 7. So bytes 2 and 3 fall inside character 1, and byte 99 clamps to the count, 4.
    const std::string text = "ae\u0301\r\nb";
    struct Case {
        std::size_t byte;
        std::size_t character;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{3, 1}, Case{4, 2}, Case{5, 2}, Case{6, 3}, Case{7, 4},
                         Case{99, 4}}) {
        EXPECT_EQ(characterOffsetOfByte(text, c.byte), c.character) << c.byte;
    }
    // Byte 2 is the LF inside CR LF, so it rounds down to the character that starts at the CR.
    EXPECT_EQ(characterOffsetOfByte("a\r\nb", 2), 1u) << "between CR and LF";
    EXPECT_EQ(characterOffsetOfByte("a\r\nb", 3), 2u);
}

struct PrefixCase {
    std::string text;
    std::size_t count;
    std::string prefix;
    std::string suffix;
};

void PrintTo(const PrefixCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.text) << " " << c.count;
}

class FirstAndLastCharacters : public testing::TestWithParam<PrefixCase> {};

TEST_P(FirstAndLastCharacters, TakeAndDropWholeCharacters) {
    const PrefixCase& c = GetParam();
    EXPECT_EQ(prefixCharacters(c.text, c.count), c.prefix);
    EXPECT_EQ(suffixCharacters(c.text, c.count), c.suffix);
    // Prefix plus drop-first, and drop-last plus suffix, must each rebuild the text, so the take
    // and drop functions cut at the same boundaries.
    EXPECT_EQ(std::string(prefixCharacters(c.text, c.count)) + std::string(dropFirstCharacters(c.text, c.count)),
              c.text);
    EXPECT_EQ(std::string(dropLastCharacters(c.text, c.count)) + std::string(suffixCharacters(c.text, c.count)),
              c.text);
}

// A count past the end gives the whole text. With five regional indicators the pairs form from the
// start, so the suffix of 2 is one flag and the lone indicator, not two flags counted from the
// end.
INSTANTIATE_TEST_SUITE_P(Table, FirstAndLastCharacters,
                         testing::Values(PrefixCase{"abcd", 0, "", ""}, PrefixCase{"abcd", 2, "ab", "cd"},
                                         PrefixCase{"abcd", 9, "abcd", "abcd"}, PrefixCase{"", 2, "", ""},
                                         PrefixCase{"a\r\nb\r\n", 2, "a\r\n", "b\r\n"},
                                         PrefixCase{"\r\n\r", 1, "\r\n", "\r"},
                                         PrefixCase{"e\u0301xe\u0301", 1, "e\u0301", "e\u0301"},
                                         PrefixCase{"\U0001F469\u200D\U0001F4BB\U0001F44D\U0001F3FD", 1,
                                                    "\U0001F469\u200D\U0001F4BB", "\U0001F44D\U0001F3FD"},
                                         PrefixCase{"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1EB", 2,
                                                    "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA",
                                                    "\U0001F1E9\U0001F1EA\U0001F1EB"}));

TEST(FirstAndLastCharacters, LastCharactersOfALongTextWithoutAsciiPairs) {
    // No two ASCII bytes meet anywhere, so the tail that is segmented has to widen to the whole text.
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        // 3000 characters of 3 bytes each, 9000 bytes in all; every ASCII x is followed by a mark,
        // so it never stands next to another ASCII byte.
        text += i % 2 == 0 ? "\u4E2D" : "x\u0301";
    }
    EXPECT_EQ(suffixCharacters(text, 2), "\u4E2Dx\u0301");
    // Keeping 2999 of 3000 characters drops only the first ideograph, which is 3 bytes.
    EXPECT_EQ(suffixCharacters(text, 2999).size(), text.size() - 3);
    EXPECT_EQ(dropLastCharacters(text, 2999), "\u4E2D");
    // The appended CR LF must come back as one last character, not as a lone LF.
    EXPECT_EQ(lastCharacter(text + "\r\n"), "\r\n");
}

// The reference segmentation: ICU's break iterator over the whole text, without any fast path.
std::vector<std::size_t> icuBoundaries(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText ut = UTEXT_INITIALIZER;
    // Opening the text as UTF-8 makes the boundaries byte offsets, starting at 0 and ending at
    // text.size().
    utext_openUTF8(&ut, text.data(), static_cast<std::int64_t>(text.size()), &status);
    iterator->setText(&ut, status);
    std::vector<std::size_t> bounds;
    for (std::int32_t b = iterator->first(); b != icu::BreakIterator::DONE; b = iterator->next()) {
        bounds.push_back(static_cast<std::size_t>(b));
    }
    utext_close(&ut);
    // status carries any error from the calls above, so one check after closing covers all of
    // them.
    EXPECT_TRUE(U_SUCCESS(status));
    return bounds;
}

TEST(Segmentation, AgreesWithIcuOnTheWholeTextForMixedRandomTexts) {
    const std::vector<std::string> pieces = {
        "a",      "Z",          " ",          "\r",         "\n",         "\t",         "\x7F",     "\u0301",
        "\u200D", "\U0001F469", "\U0001F4BB", "\U0001F3FD", "\U0001F1EB", "\U0001F1F7", "\u1100",   "\u1161",
        "\u11A8", "\uD55C",     "\u0600",     "\u0903",     "\u00E9",     "\xFF",       "\xE2\x82", "\u2028",
        "\u0085", "\u4E2D",     "(",          "\u00A9",     "\uFE0F"};
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    for (int round = 0; round < 1500; ++round) {
        std::string text;
        // Every tenth round uses 120 pieces; the others use round % 40, from 0 to 39 pieces.
        const int length = round % 10 == 0 ? 120 : round % 40;
        for (int i = 0; i < length; ++i) {
            text += pieces[pick(random)];
        }
        const std::vector<std::size_t> bounds = icuBoundaries(text);
        // bounds holds 0, each inner boundary and the end, so there are count + 1 entries even for
        // empty text.
        const std::size_t count = bounds.size() - 1;
        ASSERT_EQ(characterCount(text), count) << testing::PrintToString(text);
        // Builds the boundaries from our cluster sizes as running sums, so they can be compared
        // with ICU's list whole.
        std::vector<std::size_t> ours = {0};
        for (std::string_view character : characters(text)) {
            ours.push_back(ours.back() + character.size());
        }
        ASSERT_EQ(ours, bounds) << testing::PrintToString(text);
        for (std::size_t n = 0; n <= count; ++n) {
            ASSERT_EQ(byteOffsetOfCharacter(text, n), bounds[n]);
            // The last n characters begin at bounds[count - n], so their size is the bytes from
            // there to the end.
            ASSERT_EQ(suffixCharacters(text, n).size(), text.size() - bounds[count - n])
                << testing::PrintToString(text);
        }
        for (std::size_t byte = 0, n = 0; byte <= text.size(); ++byte) {
            // n advances to the last boundary at or before byte, so each byte maps to the
            // character that contains it and the end maps to count.
            while (n + 1 < bounds.size() && bounds[n + 1] <= byte) {
                ++n;
            }
            ASSERT_EQ(characterOffsetOfByte(text, byte), n) << testing::PrintToString(text) << " at " << byte;
        }
    }
}

// Long texts are counted in steps of 64 bytes with an ASCII test every 4 KiB: CR LF pairs cut by a step's end,
// a CR at the very end, and one non-ASCII character anywhere (at either side of a step or test boundary, or in the
// last bytes) must all count as ICU counts them.
TEST(Segmentation, CountsLongTextsAsIcuDoesAcrossEveryStepBoundary) {
    for (const std::size_t length : {31u,  32u,  33u,   63u,   64u,   65u,   95u,   96u,   97u,   127u,
                                     128u, 129u, 4095u, 4096u, 4097u, 4159u, 4160u, 8191u, 8192u, 8257u}) {
        std::string text(length, 'x');
        for (std::size_t at = 5; at < length; at += 11) {
            // LF every 11 bytes from 5 and CR every 13 bytes from 9 give lone CRs, lone LFs and
            // some CR LF pairs wherever the two patterns meet.
            text[at] = '\n';
        }
        for (std::size_t at = 9; at < length; at += 13) {
            text[at] = '\r';
        }
        for (const std::size_t stepEnd : {32u, 64u, 128u, 4096u, 8192u}) {
            if (stepEnd < length) {
                // Puts a CR LF pair across each step end inside the text, so the pair is split
                // between two steps.
                text[stepEnd - 1] = '\r';
                text[stepEnd] = '\n';
            }
        }
        // A CR in the last byte has no LF after it and must count as one character.
        text.back() = '\r';
        ASSERT_EQ(characterCount(text), icuBoundaries(text).size() - 1) << length;

        for (const std::size_t at : {0u, 31u, 32u, 63u, 64u, 4031u, 4032u, 4095u, 4096u, 4160u, 8191u}) {
            // Skips positions at or past the last byte, which the lastByte case below covers.
            if (at + 1 >= length) {
                continue;
            }
            // é is a character on its own, while U+0301 joins the x before it, or stands alone
            // after CR or LF; either change can also break up a CR LF pair.
            for (const std::string& character : {std::string("\u00E9"), std::string("\u0301")}) {
                std::string mixed = text;
                mixed.replace(at, 1, character);
                ASSERT_EQ(characterCount(mixed), icuBoundaries(mixed).size() - 1) << length << " at " << at;
            }
        }
        std::string lastByte = text;
        // An ill-formed final byte must still count as one character.
        lastByte.back() = '\xFF';
        ASSERT_EQ(characterCount(lastByte), icuBoundaries(lastByte).size() - 1) << length;
    }
}

TEST(Ascii, DetectsAnyNonAsciiByteWherever) {
    std::string text(100, 'a');
    EXPECT_TRUE(isASCII(text));
    // The positions include the first and last bytes and both sides of the 32 and 64 byte marks;
    // one 0x80 byte anywhere must make the check fail.
    for (std::size_t at : {0u, 7u, 31u, 32u, 63u, 99u}) {
        std::string changed = text;
        changed[at] = '\x80';
        EXPECT_FALSE(isASCII(changed)) << at;
    }
}

} // namespace
} // namespace platform::text
