/*
 * Checks lastIdentifierBeforeParenthesis, run over a SegmentedText, against a reference that
 * applies the equivalent regular expression to the whole text and keeps the last match. The fixed
 * table pins expected byte ranges for blanks and line breaks, non-ASCII words, combining marks,
 * digits and ill-formed bytes. The random test builds 2000 texts from the same kinds of pieces and
 * requires the two searches to return equal results.
 */
#include "Platform/Text/IdentifierSearch.hpp"

#include "Platform/Text/Regex.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace platform::text {
namespace {

// The search's definition, applied to the whole text.
const Regex& identifierBeforeParenthesis() {
    // Static, so the pattern is compiled once. The look-ahead requires optional whitespace and
    // then ( without including them in the match. The \b rejects a name that continues a longer
    // word, including a non-ASCII one.
    static const Regex regex(R"(\b[a-zA-Z_][a-zA-Z0-9_]*(?=\s*\())");
    return regex;
}

std::optional<RegexGroup> wholeTextSearch(std::string_view text) {
    const auto match = identifierBeforeParenthesis().lastMatch(text);
    // Group zero covers the whole match, so the reference returns the match's own byte and
    // character ranges.
    return match ? match->groups.front() : std::nullopt;
}

struct IdentifierCase {
    const char* name;
    std::string text;
    std::optional<TextRange> bytes;
};

void PrintTo(const IdentifierCase& c, std::ostream* os) {
    *os << c.name;
}

class LastIdentifierBeforeParenthesis : public testing::TestWithParam<IdentifierCase> {};

TEST_P(LastIdentifierBeforeParenthesis, FindsWhatTheWholeTextSearchFinds) {
    const IdentifierCase& c = GetParam();
    const auto found = lastIdentifierBeforeParenthesis(SegmentedText(c.text));
    ASSERT_EQ(found.has_value(), c.bytes.has_value());
    if (found) {
        EXPECT_EQ(found->bytes, *c.bytes);
    }
    // Beyond the byte range checked above, the whole result must equal the reference's result.
    EXPECT_EQ(found, wholeTextSearch(c.text));
}

// In LastCall, g sits at byte 7 of "f(x) + g(y)". Tab, CR LF, U+00A0 and U+2028 all count as
// whitespace before (, which gives run at 0..3. In NameAfterAWordNotAsciiAndABlank, the word
// before run takes 5 bytes plus a blank, so run starts at 6. An ill-formed byte or an overlong
// space between the name and ( is not whitespace, so nothing is found.
INSTANTIATE_TEST_SUITE_P(
    Table, LastIdentifierBeforeParenthesis,
    testing::Values(IdentifierCase{"None", "let x = 1", std::nullopt},
                    IdentifierCase{"LastCall", "f(x) + g(y)", TextRange{7, 8}},
                    IdentifierCase{"BlanksAndBreaksBeforeTheParenthesis", "run \t\r\n\u00A0\u2028(", TextRange{0, 3}},
                    IdentifierCase{"NoIdentifierRightBeforeTheLastParenthesis", "f(a) + (b)", TextRange{0, 1}},
                    IdentifierCase{"NameInsideAWordNotAscii", "caf\u00E9run(", std::nullopt},
                    IdentifierCase{"NameAfterAWordNotAsciiAndABlank", "\u00E9t\u00E9 run(", TextRange{6, 9}},
                    IdentifierCase{"CombiningMarkJoinsTheWord", "a\u0301b(", std::nullopt},
                    IdentifierCase{"DigitCannotStartAName", "9lives(", std::nullopt},
                    IdentifierCase{"IllFormedByteIsNoBlank", "run\xFF(", std::nullopt},
                    IdentifierCase{"OverlongSpaceIsNoBlank", "run\xC0\xA0(", std::nullopt},
                    IdentifierCase{"EarlierCallWhenTheLastHasNoName", "g(x) \u00E9(", TextRange{0, 1}},
                    IdentifierCase{"ParenthesisAtTheStart", "(", std::nullopt}),
    [](const testing::TestParamInfo<IdentifierCase>& info) { return info.param.name; });

TEST(LastIdentifierBeforeParenthesis, AgreesWithTheWholeTextSearchOnRandomTexts) {
    const std::vector<std::string> pieces = {"f",      "_",      "x1",         "9",      "(",      ")",      " ",
                                             "\t",     "\r\n",   "\u00A0",     "\u00E9", "\u0301", "\xFF",   "\xC0\xA0",
                                             "\u2028", "\u200D", "\U0001F469", ".",      "run",    "\u212A", "::"};
    // The fixed seed makes every run produce the same texts.
    std::mt19937 random(5);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        // round % 16 gives lengths of 0 to 15 pieces, so the empty text is among them.
        for (int i = round % 16; i > 0; --i) {
            text += pieces[pick(random)];
        }
        // PrintToString escapes control and ill-formed bytes in the failing text.
        ASSERT_EQ(lastIdentifierBeforeParenthesis(SegmentedText(text)), wholeTextSearch(text))
            << testing::PrintToString(text);
    }
}

} // namespace
} // namespace platform::text
