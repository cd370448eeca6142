/*
 * Tests the line helpers of suggestionbasic through tables of cases: lineEnding, splitByNewLine,
 * breakLines, trimLeadingNewlines and moveLeadingNewlineToEnd. Each table is a struct of input and
 * expected output run through TEST_P, and each struct has an operator<< that uses visible() so
 * failing cases print with their control and non-ASCII bytes escaped. A randomized test builds
 * texts from tricky fragments and checks lineEnding and splitByNewLine against an expectation
 * built from platform::text::characters, in both fast and every-break mode.
 */
#include "SuggestionBasic/StringLineHelpers.hpp"

#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Comparison.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using suggestionbasic::breakLines;
using suggestionbasic::lineEnding;
using suggestionbasic::moveLeadingNewlineToEnd;
using suggestionbasic::splitByNewLine;
using suggestionbasic::trimLeadingNewlines;

// splitByNewLine returns views; copying them into strings lets EXPECT_EQ compare them piece by
// piece with the table's std::string vectors.
std::vector<std::string> owned(const std::vector<std::string_view>& pieces) {
    return {pieces.begin(), pieces.end()};
}

// Test names come from the table; gtest shows the texts escaped through this.
std::string visible(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // Going through unsigned char keeps bytes from 0x80 up as 128 to 255, so the range check
        // and the nibble shifts below see no negative values.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte >= 0x7F) {
            out += "\\x";
            // High nibble then low nibble: the byte 0xC2 gives "\xC2" as four visible characters,
            // and 0x85 gives "\x85".
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// MARK: lineEnding

struct EndingCase {
    std::string text;
    std::string ending;
};

// gtest prints each parameter with this when a case fails, which is where the escaping matters.
std::ostream& operator<<(std::ostream& out, const EndingCase& c) {
    return out << '"' << visible(c.text) << "\" -> \"" << visible(c.ending) << '"';
}

class LineEnding : public testing::TestWithParam<EndingCase> {};

TEST_P(LineEnding, IsTheLastCharacterWhenItIsALineBreakElseLF) {
    EXPECT_EQ(lineEnding(GetParam().text), GetParam().ending);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LineEnding,
    testing::Values(EndingCase{"abc", "\n"}, EndingCase{"", "\n"}, EndingCase{"abc\n", "\n"},
                    EndingCase{"abc\r\n", "\r\n"}, EndingCase{"abc\r", "\r"}, EndingCase{"abc\n\r", "\r"},
                    EndingCase{"abc\u2028", "\u2028"}, EndingCase{"abc\u2029", "\u2029"},
                    EndingCase{"abc\u0085", "\u0085"}, EndingCase{"abc\v", "\v"}, EndingCase{"abc\f", "\f"},
                    EndingCase{"\r\n", "\r\n"}, EndingCase{"e\u0301", "\n"},
                    // U+2005 ends with the byte 0x85 but is no NEL; halves of multi-byte breaks are no breaks.
                    EndingCase{"abc\u2005", "\n"}, EndingCase{"abc\xC2", "\n"}, EndingCase{"abc\x85", "\n"},
                    EndingCase{"abc\xE2\x80", "\n"}, EndingCase{"abc\xA8", "\n"}));

// The text is destroyed before the comparison, so the view lineEnding returns must not point into
// its argument.
TEST(LineEndingLifetime, OutlivesTheText) {
    std::string_view ending;
    {
        const std::string text = "abc\r\n";
        ending = lineEnding(text);
    }
    EXPECT_EQ(ending, "\r\n");
}

// MARK: splitByNewLine

struct SplitCase {
    std::string text;
    // When true, empty pieces are dropped, so "a\nb\n" gives {"a", "b"} instead of {"a", "b", ""}.
    bool omittingEmptySubsequences;
    // When true, only the text's own ending (what lineEnding returns) separates; when false, every
    // line break does.
    bool fast;
    std::vector<std::string> pieces;
};

std::ostream& operator<<(std::ostream& out, const SplitCase& c) {
    return out << '"' << visible(c.text) << "\" omitting " << c.omittingEmptySubsequences << " fast " << c.fast;
}

class SplitByNewLine : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitByNewLine, CutsAtTheSeparatorsOnly) {
    const SplitCase& c = GetParam();
    EXPECT_EQ(owned(splitByNewLine(c.text, c.omittingEmptySubsequences, c.fast)), c.pieces);
}

// Named values for the two flags, so each table row reads as keep or omit followed by fast or
// every.
constexpr bool keep = false;
constexpr bool omit = true;
constexpr bool fast = true;
constexpr bool every = false;

// Fast mode traced: in "a\nb\rc" the last character is c, so the ending is "\n" and only that
// cuts, giving {"a", "b\rc"}; in "\r\r\n" the ending is CR LF, so the first CR stays in a piece,
// giving {"\r", ""}.
INSTANTIATE_TEST_SUITE_P(
    Texts, SplitByNewLine,
    testing::Values(
        SplitCase{"a\nb\n", keep, fast, {"a", "b", ""}}, SplitCase{"a\nb\n", keep, every, {"a", "b", ""}},
        SplitCase{"a\nb\n", omit, fast, {"a", "b"}}, SplitCase{"a\nb\n", omit, every, {"a", "b"}},
        // CR LF is one separator, and LF never equals it.
        SplitCase{"a\r\nb", keep, every, {"a", "b"}}, SplitCase{"a\r\nb", keep, fast, {"a\r\nb"}},
        SplitCase{"a\nb\rc", keep, fast, {"a", "b\rc"}}, SplitCase{"a\nb\rc", keep, every, {"a", "b", "c"}},
        SplitCase{"a\n\nb", keep, every, {"a", "", "b"}}, SplitCase{"a\n\nb", omit, every, {"a", "b"}},
        SplitCase{"\na", keep, every, {"", "a"}}, SplitCase{"\na", keep, fast, {"", "a"}},
        SplitCase{"", omit, fast, {}}, SplitCase{"", omit, every, {}}, SplitCase{"", keep, fast, {""}},
        SplitCase{"", keep, every, {""}}, SplitCase{"\n", keep, fast, {"", ""}},
        SplitCase{"\r\n", keep, every, {"", ""}}, SplitCase{"\r\r\n", keep, every, {"", "", ""}},
        SplitCase{"\r\r\n", keep, fast, {"\r", ""}},
        // Fast mode cuts at the text's own ending, whichever it is.
        SplitCase{"a\r\nb\r\n", keep, fast, {"a", "b", ""}}, SplitCase{"a\nb\r\n", keep, fast, {"a\nb", ""}},
        SplitCase{"x\r\n\n", keep, fast, {"x\r\n", ""}}, SplitCase{"a\r\nb\r", keep, fast, {"a\r\nb", ""}},
        SplitCase{"a\u2028b\nc\u2028", keep, fast, {"a", "b\nc", ""}},
        SplitCase{"a\vb\fc\u0085d\u2028e\u2029f", keep, every, {"a", "b", "c", "d", "e", "f"}},
        // A combining mark after a line break is a character of its own and stays with the next piece.
        SplitCase{"a\n\u0301b", keep, every, {"a", "\u0301b"}}, SplitCase{"a\n\u0301b", keep, fast, {"a", "\u0301b"}},
        SplitCase{"é\n日本\n", omit, fast, {"é", "日本"}},
        // Ill-formed bytes are no line breaks and never swallow the break after them.
        SplitCase{"a\xC2\nb", keep, every, {"a\xC2", "b"}}, SplitCase{"\xE2\x80\n", keep, every, {"\xE2\x80", ""}},
        SplitCase{"a\x85\xC2", keep, every, {"a\x85\xC2"}}));

// The splitting works on bytes; this checks it against the characters as ICU segments them, on texts built from the
// pieces that are easiest to get wrong.
TEST(SplitByNewLineAgainstCharacters, AgreesOnRandomTexts) {
    // Lone CR and LF can meet to form CR LF across two fragments, and the truncated and isolated
    // bytes make ill-formed sequences next to real breaks.
    static constexpr std::array<std::string_view, 16> parts = {
        "a",    "\n",   "\r",       "\r\n", "\u0301",     "\u2028", "\u0085", "\v",
        "\xC2", "\x85", "\xE2\x80", "é",    "\U0001F1EB", "\u2005", " ",      "\f",
    };
    // Matching by prefix counts CR LF as a break through its leading CR, since it comes back from
    // segmentation as one character.
    const std::array<std::string_view, 7> breakStarts = {"\n", "\v", "\f", "\r", "\u0085", "\u2028", "\u2029"};
    const auto isLineBreak = [&](std::string_view character) {
        for (std::string_view start : breakStarts) {
            if (character.starts_with(start)) {
                return true;
            }
        }
        return false;
    };
    // The fixed seed makes every run build the same 3000 texts, so a failure reproduces; each text
    // has 0 to 11 fragments.
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) {
            text += parts[random() % parts.size()];
        }
        const std::vector<std::string_view> characters = platform::text::characters(text);
        // An empty text has no characters, and the empty view matches no break start, so the
        // expected ending becomes "\n".
        const std::string_view last = characters.empty() ? std::string_view() : characters.back();
        const std::string expectedEnding = isLineBreak(last) ? std::string(last) : "\n";
        ASSERT_EQ(lineEnding(text), expectedEnding) << visible(text);
        for (bool useFast : {true, false}) {
            // Starting with one empty piece mirrors keep mode: an empty text yields {""}, and a
            // separator at the end leaves a trailing "".
            std::vector<std::string> expected(1);
            for (std::string_view character : characters) {
                // Fast mode separates only at characters canonically equivalent to the text's
                // ending; the other mode separates at any line break.
                const bool separates =
                    useFast ? platform::text::canonicallyEquivalent(character, expectedEnding) : isLineBreak(character);
                if (separates) {
                    expected.emplace_back();
                } else {
                    expected.back() += character;
                }
            }
            // false is the keep-empties setting, which is what the expected vector was built for.
            ASSERT_EQ(owned(splitByNewLine(text, false, useFast)), expected)
                << visible(text) << (useFast ? " fast" : " every");
        }
    }
}

// MARK: breakLines

struct BreakCase {
    std::string text;
    // nullopt means no ending is proposed, so each line keeps the ending it was cut at.
    std::optional<std::string> proposedLineEnding;
    // When true, the ending is also added to the last piece, even when that piece is empty.
    bool appendLineBreakToLastLine;
    std::vector<std::string> lines;
};

std::ostream& operator<<(std::ostream& out, const BreakCase& c) {
    out << '"' << visible(c.text) << "\" proposed ";
    if (c.proposedLineEnding) {
        out << '"' << visible(*c.proposedLineEnding) << '"';
    } else {
        out << "none";
    }
    return out << " append " << c.appendLineBreakToLastLine;
}

class BreakLines : public testing::TestWithParam<BreakCase> {};

TEST_P(BreakLines, CutsAtTheOwnEndingAndAppendsTheChosenOne) {
    const BreakCase& c = GetParam();
    // The view points into the case's own string, which lives as long as GetParam's value.
    const std::optional<std::string_view> proposed =
        c.proposedLineEnding ? std::optional<std::string_view>(*c.proposedLineEnding) : std::nullopt;
    EXPECT_EQ(breakLines(c.text, proposed, c.appendLineBreakToLastLine), c.lines);
}

// Lines are cut at the text's own ending and each then gets the proposed ending, or its own when
// none is given. For "a\nb\r\n" with "\n", the only cut is at CR LF, so the first line "a\nb" gets
// "\n" appended and the last is "".
INSTANTIATE_TEST_SUITE_P(Texts, BreakLines,
                         testing::Values(BreakCase{"a\nb\n", std::nullopt, false, {"a\n", "b\n", ""}},
                                         BreakCase{"a\nb\n", std::nullopt, true, {"a\n", "b\n", "\n"}},
                                         BreakCase{"a\nb", std::nullopt, false, {"a\n", "b"}},
                                         BreakCase{"a\nb", "\r\n", false, {"a\r\n", "b"}},
                                         BreakCase{"a\nb", "\r\n", true, {"a\r\n", "b\r\n"}},
                                         BreakCase{"", std::nullopt, false, {""}},
                                         BreakCase{"", std::nullopt, true, {"\n"}},
                                         // The cut is at the text's own ending (CR LF here), never at the proposed one.
                                         BreakCase{"a\nb\r\n", std::nullopt, false, {"a\nb\r\n", ""}},
                                         BreakCase{"a\nb\r\n", "\n", false, {"a\nb\n", ""}},
                                         BreakCase{"a\r\nb\r\n", "\n", true, {"a\n", "b\n", "\n"}},
                                         // A proposed ending that is present but empty joins nothing on.
                                         BreakCase{"a\nb", "", true, {"a", "b"}},
                                         BreakCase{"x\u2028y\u2028", std::nullopt, false, {"x\u2028", "y\u2028", ""}}));

// MARK: leading line breaks

struct AdjustCase {
    std::string text;
    std::string result;
};

std::ostream& operator<<(std::ostream& out, const AdjustCase& c) {
    return out << '"' << visible(c.text) << "\" -> \"" << visible(c.result) << '"';
}

class TrimLeadingNewlines : public testing::TestWithParam<AdjustCase> {};

TEST_P(TrimLeadingNewlines, RemovesOnlyLeadingLFAndCRLF) {
    EXPECT_EQ(trimLeadingNewlines(GetParam().text), GetParam().result);
}

// Only leading LF and CR LF go, repeatedly. In "\n\r\r\nabc" the LF is removed, then CR is
// followed by CR, not LF, so trimming stops at "\r\r\nabc". Lone CR, U+2028, a leading space and a
// leading combining mark all stop it.
INSTANTIATE_TEST_SUITE_P(Texts, TrimLeadingNewlines,
                         testing::Values(AdjustCase{"\r\n\nabc", "abc"}, AdjustCase{"\r\nabc", "abc"},
                                         AdjustCase{"\n", ""}, AdjustCase{"\n\r\n\n", ""}, AdjustCase{"", ""},
                                         AdjustCase{"\rabc", "\rabc"}, AdjustCase{" \nabc", " \nabc"},
                                         AdjustCase{"\n\r\r\nabc", "\r\r\nabc"}, AdjustCase{"\n\u2028x", "\u2028x"},
                                         AdjustCase{"abc\n", "abc\n"}, AdjustCase{"\n\u0301x", "\u0301x"}));

class MoveLeadingNewlineToEnd : public testing::TestWithParam<AdjustCase> {};

TEST_P(MoveLeadingNewlineToEnd, PutsABlankBeforeALeadingLFOrCRLF) {
    EXPECT_EQ(moveLeadingNewlineToEnd(GetParam().text), GetParam().result);
}

// A space is put in front of a leading LF or CR LF only; text starting with CR, U+2028 or anything
// else, and the empty text, come back unchanged.
INSTANTIATE_TEST_SUITE_P(Texts, MoveLeadingNewlineToEnd,
                         testing::Values(AdjustCase{"\nabc", " \nabc"}, AdjustCase{"\r\nabc", " \r\nabc"},
                                         AdjustCase{"\n", " \n"}, AdjustCase{"abc", "abc"}, AdjustCase{"", ""},
                                         AdjustCase{"\rabc", "\rabc"}, AdjustCase{"abc\n", "abc\n"},
                                         AdjustCase{"\u2028abc", "\u2028abc"}));

} // namespace
