/*
 * Tests CharacterCodes, which takes a text and a set of sought ASCII bytes and gives the codes a
 * scanner reads: either the text's own bytes or a rebuilt string with one code per character. The
 * reference, referenceCodes, cuts the text into grapheme clusters and gives each cluster its
 * composed form when that form is one ASCII byte, and 0 otherwise. seenBySoughtScan reduces both
 * results to what a scan for the sought bytes can observe, so the two can differ in length and
 * still agree. A table decides which texts may keep byte reading, and a seeded random test mixes
 * pieces that trigger segmentation rules.
 */
#include "Platform/Text/CharacterCodes.hpp"

#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Comparison.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {
namespace {

std::string printable(std::string_view text) {
    // Copies into a std::string so gtest prints the text quoted and escaped, keeping CR, marks and
    // bad bytes visible in failure messages.
    return testing::PrintToString(std::string(text));
}

// The codes by the plain character path: each character's normal form, when that is one ASCII byte, else 0.
std::string referenceCodes(std::string_view text) {
    std::string codes;
    for (const std::string_view character : characters(text)) {
        const std::string form = precomposedStringWithCanonicalMapping(character);
        codes.push_back(form.size() == 1 && static_cast<unsigned char>(form[0]) < 0x80 ? form[0] : '\0');
    }
    return codes;
}

// What a scan for the sought characters can see of codes: the sought ones in order, and whether anything stands
// between two of them (one 0 for each run of other codes).
std::string seenBySoughtScan(std::string_view codes, std::string_view sought) {
    std::string seen;
    for (const char code : codes) {
        // A 0 code is never treated as sought, so 0s always fall into the separator runs, even if
        // sought held a NUL.
        const bool isSought = sought.find(code) != std::string_view::npos && code != '\0';
        if (isSought) {
            seen.push_back(code);
        } else if (seen.empty() || seen.back() != '\0') {
            seen.push_back('\0');
        }
    }
    return seen;
}

struct CodesCase {
    const char* name;
    std::string text;
    std::string_view sought;
    // Nothing when the codes are the text's own bytes.
    std::optional<std::string> codes;
};

void PrintTo(const CodesCase& c, std::ostream* os) {
    *os << c.name;
}

class CharacterCodesOfText : public testing::TestWithParam<CodesCase> {};

TEST_P(CharacterCodesOfText, ReadsBytesOnlyWhereTheScanCannotTell) {
    const CodesCase& c = GetParam();
    // readsBytes must be true exactly when the row gives no codes, and codes() must then be the
    // text itself.
    const CharacterCodes codes(c.text, c.sought);
    EXPECT_EQ(codes.readsBytes(), !c.codes.has_value());
    EXPECT_EQ(codes.codes(), c.codes ? std::string_view(*c.codes) : std::string_view(c.text));
    // In every row, the scan-visible view must match the reference, whichever path was taken.
    EXPECT_EQ(seenBySoughtScan(codes.codes(), c.sought), seenBySoughtScan(referenceCodes(c.text), c.sought));
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Table, CharacterCodesOfText,
    testing::Values(CodesCase{"Ascii", "if a { b() }", "{}", std::nullopt},
                    CodesCase{"AsciiWithCRLF", "{\r\n}\r\n", "{}", std::nullopt},
                    CodesCase{"Empty", "", "{}", std::nullopt},
                    CodesCase{"NonAsciiAwayFromSoughtBytes", "caf\u00E9 { \U0001F44D\U0001F3FD }", "{}", std::nullopt},
                    CodesCase{"NonAsciiNextToBytesNotSought", "x;\u00E9 {", "{}", std::nullopt},
                    CodesCase{"BraceCarryingACombiningMark", "{\u0301}", "{}", "\0}"s},
                    CodesCase{"BraceAfterALetterNotAscii", "\u00E9{", "{}", "\0{"s},
                    CodesCase{"PrependedMarkJoinsTheBrace", "\u0600{ }", "{}", "\0 }"s},
                    CodesCase{"BraceAfterIllFormedByte", "\xFF{", "{}", "\0{"s},
                    CodesCase{"ZWJJoinsTheBraceButNotTheEmojiAfter", "{\u200D\U0001F469", "{}", "\0\0"s},
                    CodesCase{"CRLFIsOneCodeWhenSegmented", "\u00E9{\r\n", "{}", "\0{\0"s},
                    CodesCase{"ScalarsThatNormaliseToAscii", "\u037E\u212A\u1FEF{", "{}", ";K`{"s},
                    CodesCase{"SlashBeforeAMarkIsNoCommentMark", "/\u0301/", "/*", "\0/"s}),
    [](const testing::TestParamInfo<CodesCase>& info) { return info.param.name; });

TEST(CharacterCode, IsTheNormalFormWhenThatIsOneAsciiByte) {
    // characterCode takes one character; a multi-byte form such as CR LF, é or K with an acute
    // mark gives 0.
    EXPECT_EQ(characterCode("{"), '{');
    EXPECT_EQ(characterCode("\xFF"), '\0');
    EXPECT_EQ(characterCode("\r\n"), '\0');
    EXPECT_EQ(characterCode("e\u0301"), '\0');
    EXPECT_EQ(characterCode("\u00E9"), '\0');
    EXPECT_EQ(characterCode("\u212A"), 'K');
    EXPECT_EQ(characterCode("\u037E"), ';');
    EXPECT_EQ(characterCode("\u1FEF"), '`');
    EXPECT_EQ(characterCode("\u212A\u0301"), '\0');
}

// Pieces that every segmentation rule reacts to, around the characters the scans look for.
const std::vector<std::string>& pieces() {
    // Covers ASCII, braces, quote, slash and star, CR, LF and CR LF, combining and spacing marks,
    // ZWJ, emoji with modifier, regional indicators, Hangul jamo, a prepend mark, scalars that
    // normalise to ASCII, an ill-formed byte and a truncated sequence.
    static const std::vector<std::string> all = {
        "a",      "{",          "}",          "\"",         "/",          "*",      " ",      "\r",     "\n",
        "\r\n",   "\u0301",     "\u200D",     "\U0001F469", "\U0001F3FD", "\u00E9", "\u0600", "\u0915", "\u094D",
        "\u0903", "\U0001F1EB", "\U0001F1F7", "\u1100",     "\u1161",     "\u037E", "\u212A", "\xFF",   "\xE2\x82"};
    return all;
}

TEST(CharacterCodesOfText, AgreeWithThePlainCharacterPathOnRandomMixedTexts) {
    // A fixed seed makes every failing text reproducible.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<std::size_t> pick(0, pieces().size() - 1);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        // Lengths cycle from 0 to 11 pieces, so the empty text recurs every 12 rounds.
        for (int i = round % 12; i > 0; --i) {
            text += pieces()[pick(random)];
        }
        const std::string expected = referenceCodes(text);
        // Each text is checked against three sought sets; a text that must be rebuilt for one set
        // may be read as bytes for another.
        for (const std::string_view sought : {"{}", "{}\"/*", "/*"}) {
            const CharacterCodes codes(text, sought);
            ASSERT_EQ(seenBySoughtScan(codes.codes(), sought), seenBySoughtScan(expected, sought))
                << printable(text) << " sought " << sought;
            // A rebuilt code string must equal the reference exactly, not only in its scan view.
            if (!codes.readsBytes()) {
                ASSERT_EQ(codes.codes(), expected) << printable(text);
            }
        }
    }
}

} // namespace
} // namespace platform::text
