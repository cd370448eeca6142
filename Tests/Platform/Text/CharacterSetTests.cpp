/*
 * Tests the three predefined CharacterSet values and the two text operations driven by a set:
 * trimmingCharacters and componentsSeparatedBy. Membership is checked on scalars chosen around
 * general-category edges, and then for all of ASCII against ICU's category masks. The tables then
 * apply the sets to UTF-8 text. Trimming removes set scalars at the two ends only and stops at the
 * first scalar, mark or ill-formed byte outside the set. Splitting cuts at every set scalar and
 * keeps the empty pieces between neighbours.
 */
#include "Platform/Text/CharacterSet.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <ostream>
#include <string>
#include <vector>

namespace platform::text {
namespace {

struct MembershipCase {
    // A single scalar, so its membership does not depend on any segmentation.
    char32_t scalar;
    bool whitespace;
    bool whitespaceOrNewline;
    bool punctuation;
};

void PrintTo(const MembershipCase& c, std::ostream* os) {
    *os << "U+" << std::hex << static_cast<std::uint32_t>(c.scalar);
}

class SetMembership : public testing::TestWithParam<MembershipCase> {};

TEST_P(SetMembership, FollowsTheGeneralCategories) {
    const MembershipCase& c = GetParam();
    EXPECT_EQ(CharacterSet::whitespaces().contains(c.scalar), c.whitespace);
    EXPECT_EQ(CharacterSet::whitespacesAndNewlines().contains(c.scalar), c.whitespaceOrNewline);
    EXPECT_EQ(CharacterSet::punctuationCharacters().contains(c.scalar), c.punctuation);
}

// The rows show the rules. whitespaces is tab plus Zs. whitespacesAndNewlines adds LF, VT, CR,
// NEL, Zl and Zp. punctuationCharacters is the P categories only, so currency, math and modifier
// symbols are left out. Cf characters such as ZWSP and the BOM belong to none of the sets.
INSTANTIATE_TEST_SUITE_P(
    BoundaryScalars, SetMembership,
    testing::Values(MembershipCase{U'\t', true, true, false}, MembershipCase{U'\n', false, true, false},
                    MembershipCase{U'\v', false, true, false}, MembershipCase{U'\r', false, true, false},
                    MembershipCase{0x0E, false, false, false}, MembershipCase{U' ', true, true, false},
                    MembershipCase{0x85, false, true, false},    // NEL: a control, only in the newline set
                    MembershipCase{0xA0, true, true, false},     // no-break space is Zs
                    MembershipCase{0x1680, true, true, false},   // ogham space mark is Zs
                    MembershipCase{0x3000, true, true, false},   // ideographic space
                    MembershipCase{0x200B, false, false, false}, // zero width space is Cf, not Z
                    MembershipCase{0xFEFF, false, false, false}, // byte order mark is Cf
                    MembershipCase{0x2028, false, true, false},  // line separator is Zl
                    MembershipCase{0x2029, false, true, false},  // paragraph separator is Zp
                    MembershipCase{U'_', false, false, true},    // Pc
                    MembershipCase{U'-', false, false, true},    // Pd
                    MembershipCase{U'$', false, false, false},   // Sc
                    MembershipCase{U'+', false, false, false},   // Sm
                    MembershipCase{U'^', false, false, false},   // Sk
                    MembershipCase{0xAB, false, false, true},    // « is Pi
                    MembershipCase{0x2014, false, false, true},  // em dash
                    MembershipCase{0x3001, false, false, true},  // ideographic comma
                    MembershipCase{0xFFFD, false, false, false}));

TEST(SetMembership, AsciiTablesAgreeWithTheGeneralCategories) {
    // Rebuilds each rule from ICU's masks for every ASCII code: tab or Zs, 0x09 to 0x0D or any Z,
    // and any P. FF (0x0C) is in the second set only through the 0x09 to 0x0D range.
    for (char32_t c = 0; c < 128; ++c) {
        const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
        EXPECT_EQ(CharacterSet::whitespaces().contains(c), c == U'\t' || (mask & U_GC_ZS_MASK) != 0)
            << static_cast<std::uint32_t>(c);
        EXPECT_EQ(CharacterSet::whitespacesAndNewlines().contains(c),
                  (c >= 0x09 && c <= 0x0D) || (mask & U_GC_Z_MASK) != 0)
            << static_cast<std::uint32_t>(c);
        EXPECT_EQ(CharacterSet::punctuationCharacters().contains(c), (mask & U_GC_P_MASK) != 0)
            << static_cast<std::uint32_t>(c);
    }
}

struct TrimCase {
    // The expected result of trimming text with each of the three sets.
    const char* name;
    std::string text;
    std::string whitespaces;
    std::string whitespacesAndNewlines;
    std::string punctuation;
};

void PrintTo(const TrimCase& c, std::ostream* os) {
    *os << c.name;
}

class Trimming : public testing::TestWithParam<TrimCase> {};

TEST_P(Trimming, RemovesScalarsOfTheSetAtBothEndsOnly) {
    const TrimCase& c = GetParam();
    EXPECT_EQ(trimmingCharacters(c.text, CharacterSet::whitespaces()), c.whitespaces);
    EXPECT_EQ(trimmingCharacters(c.text, CharacterSet::whitespacesAndNewlines()), c.whitespacesAndNewlines);
    EXPECT_EQ(trimmingCharacters(c.text, CharacterSet::punctuationCharacters()), c.punctuation);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Trimming,
    testing::Values(TrimCase{"Empty", "", "", "", ""},
                    TrimCase{"TrailingLineFeedSurvivesWhitespace", " \tlet x \n", "let x \n", "let x", " \tlet x \n"},
                    TrimCase{"CRLF", "\r\nx\r\n", "\r\nx\r\n", "x", "\r\nx\r\n"},
                    TrimCase{"InnerBlanksStay", "  a  b  ", "a  b", "a  b", "  a  b  "},
                    TrimCase{"OnlyBlanks", " \t \u00A0", "", "", " \t \u00A0"},
                    TrimCase{"NoBreakSpace", "\u00A0x\u00A0", "x", "x", "\u00A0x\u00A0"},
                    TrimCase{"NextLine", "\u0085x\u0085", "\u0085x\u0085", "x", "\u0085x\u0085"},
                    TrimCase{"LineSeparator", "\u2028x\u2029", "\u2028x\u2029", "x", "\u2028x\u2029"},
                    TrimCase{"Underscores", "__init__", "__init__", "__init__", "init"},
                    TrimCase{"Parentheses", "(Foo)", "(Foo)", "(Foo)", "Foo"},
                    TrimCase{"SymbolsAreNotPunctuation", "<T>", "<T>", "<T>", "<T>"},
                    TrimCase{"MarkAfterLeadingBlankStays", " \u0301x", "\u0301x", "\u0301x", " \u0301x"},
                    TrimCase{"MarkOnTrailingBlankStopsTrimming", "x \u0301", "x \u0301", "x \u0301", "x \u0301"},
                    TrimCase{"IllFormedByteStopsTrimming", " \xFF ", "\xFF", "\xFF", " \xFF "}),
    [](const testing::TestParamInfo<TrimCase>& info) { return info.param.name; });

struct SplitCase {
    // pieces is the full expected split, empty strings included.
    const char* name;
    std::string text;
    std::vector<std::string> pieces;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class Components : public testing::TestWithParam<SplitCase> {};

TEST_P(Components, SplitAtEveryScalarOfTheSetKeepingEmptyPieces) {
    const SplitCase& c = GetParam();
    // Always split with whitespacesAndNewlines, so one table covers ASCII and Unicode separators.
    const auto pieces = componentsSeparatedBy(c.text, CharacterSet::whitespacesAndNewlines());
    EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), c.pieces);
}

// n separators give n+1 pieces, so empty text gives one empty piece, and CR LF gives an empty
// piece between CR and LF because they are two scalars.
INSTANTIATE_TEST_SUITE_P(Table, Components,
                         testing::Values(SplitCase{"Empty", "", {""}}, SplitCase{"NoSeparator", "Foo", {"Foo"}},
                                         SplitCase{"TwoWords", "Foo bar", {"Foo", "bar"}},
                                         SplitCase{"AdjacentSeparators", "a  b", {"a", "", "b"}},
                                         SplitCase{"LeadingAndTrailing", " a ", {"", "a", ""}},
                                         SplitCase{"CRLFIsTwoScalars", "a\r\nb", {"a", "", "b"}},
                                         SplitCase{"UnicodeSeparators", "a\u2028b\u3000c\u0085d", {"a", "b", "c", "d"}},
                                         SplitCase{
                                             "NonAsciiWords", "caf\u00E9 na\u00EFve", {"caf\u00E9", "na\u00EFve"}}),
                         [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

} // namespace
} // namespace platform::text
