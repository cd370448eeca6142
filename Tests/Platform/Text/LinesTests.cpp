/*
 * Tests splitLines, which cuts a text into lines, each carrying its own line-break sequence or an
 * empty break. Every row checks the exact content and break pairs. It also checks that joining
 * them gives back the input byte for byte, so no byte may be lost or doubled, even with ill-formed
 * or truncated UTF-8.
 */
#include "Platform/Text/Lines.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace platform::text {
namespace {

using Pieces = std::vector<std::pair<std::string, std::string>>;

struct LinesCase {
    const char* name;
    std::string text;
    Pieces lines;
};

void PrintTo(const LinesCase& c, std::ostream* os) {
    *os << c.name;
}

class LineSplitting : public testing::TestWithParam<LinesCase> {};

TEST_P(LineSplitting, KeepsEachLineBreakWithItsLine) {
    const LinesCase& c = GetParam();
    Pieces actual;
    std::string joined;
    for (const Line& line : splitLines(c.text)) {
        actual.emplace_back(line.content, line.lineBreak);
        // Appending each content and then its break, in order, must rebuild the text.
        joined.append(line.content).append(line.lineBreak);
    }
    EXPECT_EQ(actual, c.lines);
    EXPECT_EQ(joined, c.text);
}

// Empty input gives no lines, not one empty line, and a trailing break adds no empty last line.
// "\r\r\n" is a lone CR followed by CR LF, so it gives two empty lines. A break is recognised only
// as a whole scalar, so U+00A0 and U+00C2 do not break, and truncated lead bytes stay in the
// content.
INSTANTIATE_TEST_SUITE_P(
    Table, LineSplitting,
    testing::Values(
        LinesCase{"Empty", "", {}}, LinesCase{"NoBreak", "abc", {{"abc", ""}}},
        LinesCase{"TrailingLF", "a\n", {{"a", "\n"}}},
        LinesCase{"CRLFIsOneBreak", "a\r\nb", {{"a", "\r\n"}, {"b", ""}}},
        LinesCase{"LoneCR", "a\rb", {{"a", "\r"}, {"b", ""}}},
        LinesCase{"CRThenCRLF", "\r\r\n", {{"", "\r"}, {"", "\r\n"}}},
        LinesCase{"LFThenCR", "\n\r", {{"", "\n"}, {"", "\r"}}},
        LinesCase{"EmptyLines", "\n\n", {{"", "\n"}, {"", "\n"}}},
        LinesCase{"EveryKindOfBreak",
                  "a\vb\fc\u0085d\u2028e\u2029f",
                  {{"a", "\v"}, {"b", "\f"}, {"c", "\u0085"}, {"d", "\u2028"}, {"e", "\u2029"}, {"f", ""}}},
        LinesCase{"LookalikeScalarsDoNotBreak", "\u00A0\u2027\u202F\u00C2", {{"\u00A0\u2027\u202F\u00C2", ""}}},
        LinesCase{"NonAsciiLines", "caf\u00E9\r\n\U0001F44D\n", {{"caf\u00E9", "\r\n"}, {"\U0001F44D", "\n"}}},
        LinesCase{"TruncatedLeadBytesAtTheEnd", "x\xE2\x80", {{"x\xE2\x80", ""}}},
        LinesCase{"TruncatedLeadByteBeforeABreak", "x\xC2\n", {{"x\xC2", "\n"}}}),
    [](const testing::TestParamInfo<LinesCase>& info) { return info.param.name; });

} // namespace
} // namespace platform::text
