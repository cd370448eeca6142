/*
 * Tests the Regex wrapper. Compile errors come back as an empty optional or as a thrown RegexError
 * with a Foundation domain, code and message. No matching options are on by default. Matches and
 * capture groups carry both byte ranges and character ranges. Searches can be limited to a range
 * of a SegmentedText, a required literal can be given, and one compiled pattern can be used from
 * many threads. Character ranges count whole characters, so CR LF and a letter with its combining
 * mark each count once, and a match that starts inside a character maps to that character's start.
 */
#include "Platform/Text/Regex.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace platform::text {
namespace {

// Matches an optional run of modifiers or attributes, then func and a name in group 1. The leading
// (?:^|\s) makes a match include the whitespace just before it, if there is any.
constexpr const char* functionDeclaration =
    R"((?:^|\s)(?:(?:private|public|internal|fileprivate|open|static|class|override|@\w+)\s+)*func\s+([a-zA-Z_][a-zA-Z0-9_]*))";
// The same call pattern the identifier search tests use: a name followed by optional whitespace
// and (.
constexpr const char* callPattern = R"(\b[a-zA-Z_][a-zA-Z0-9_]*(?=\s*\())";

// One static instance shared by several tests and by every thread of the concurrency test.
const Regex& sharedFunctionDeclaration() {
    static const Regex regex(functionDeclaration);
    return regex;
}

// Cuts each match's byte range out of the subject.
std::vector<std::string> texts(std::string_view subject, const std::vector<RegexMatch>& matches) {
    std::vector<std::string> result;
    for (const RegexMatch& match : matches) {
        result.emplace_back(subject.substr(match.bytes().begin, match.bytes().length()));
    }
    return result;
}

TEST(RegexCompilation, ABadPatternIsAnErrorOrNothing) {
    // tryCompile signals a bad pattern with an empty optional, while the constructor throws.
    EXPECT_FALSE(Regex::tryCompile("(unclosed").has_value());
    EXPECT_TRUE(Regex::tryCompile(functionDeclaration).has_value());
    try {
        Regex regex("[z-a]");
        FAIL() << "compiled";
    } catch (const RegexError& error) {
        EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
        EXPECT_EQ(error.code(), 2048);
        EXPECT_EQ(error.localizedDescription(), "The value \u201C[z-a]\u201D is invalid.");
    }
}

TEST(RegexOptions, NoneAreSet) {
    // Without a multiline option, ^ anchors only at the start of the text.
    const Regex caret("^b");
    EXPECT_FALSE(caret.firstMatch("a\nb").has_value()) << "^ matches only at the start of the text";
    EXPECT_TRUE(caret.firstMatch("b\na").has_value());
    EXPECT_FALSE(Regex("a.b").firstMatch("a\nb").has_value()) << ". does not match a line break";
    EXPECT_FALSE(Regex("abc").firstMatch("ABC").has_value()) << "case matters";
}

// bytes and characters list each match's ranges in order; empty lists mean no match.
struct SearchCase {
    const char* name;
    const char* pattern;
    std::string text;
    std::vector<TextRange> bytes;
    std::vector<TextRange> characters;
};

void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.name;
}

class RegexSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(RegexSearch, ReportsByteAndCharacterRanges) {
    const SearchCase& c = GetParam();
    const Regex regex(c.pattern);
    const std::vector<RegexMatch> matches = regex.matches(c.text);
    std::vector<TextRange> bytes;
    std::vector<TextRange> characters;
    for (const RegexMatch& match : matches) {
        bytes.push_back(match.bytes());
        characters.push_back(match.characters());
    }
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(characters, c.characters);

    // firstMatch and lastMatch must equal the first and last entries of the full match list.
    const auto first = regex.firstMatch(c.text);
    const auto last = regex.lastMatch(c.text);
    ASSERT_EQ(first.has_value(), !c.bytes.empty());
    ASSERT_EQ(last.has_value(), !c.bytes.empty());
    if (first) {
        EXPECT_EQ(first->bytes(), c.bytes.front());
        EXPECT_EQ(first->characters(), c.characters.front());
        EXPECT_EQ(last->bytes(), c.bytes.back());
        EXPECT_EQ(last->characters(), c.characters.back());
    }
}

// In KeywordAfterAccents, U+00E9 is two bytes but one character, so class is at bytes 12..18 and
// characters 11..17. In CallsAfterEmoji, the ZWJ sequence is 4+3+4 bytes and one character, so foo
// is at bytes 12..15 and characters 2..5. In NonAsciiWordIsOneWord, the non-ASCII word is one
// word, so no name inside it matches. In MatchInsideACharacterRoundsDown, the first e lies inside
// e plus U+0301, so its characters are 0..0. In IllFormedSubject, 0xFF counts as one character.
INSTANTIATE_TEST_SUITE_P(
    Table, RegexSearch,
    testing::Values(
        SearchCase{"NoMatch", "func", "let x = 1", {}, {}}, SearchCase{"EmptyText", "x", "", {}, {}},
        SearchCase{"AsciiKeyword", R"(\bclass\s+)", "struct A; class B", {{10, 16}}, {{10, 16}}},
        SearchCase{"KeywordAfterAccents", R"(\bclass\s+)", "/* caf\u00E9 */ class B", {{12, 18}}, {{11, 17}}},
        SearchCase{"CallsAfterEmoji",
                   callPattern,
                   "\U0001F469\u200D\U0001F4BB foo(bar ())",
                   {{12, 15}, {16, 19}},
                   {{2, 5}, {6, 9}}},
        SearchCase{"NonAsciiWordIsOneWord", callPattern, "\u00E9 = b\u00E4r(x) + run(", {{15, 18}}, {{13, 16}}},
        SearchCase{"CRLFCountsOnce", R"(x)", "\r\nx\r\nx", {{2, 3}, {5, 6}}, {{1, 2}, {3, 4}}},
        SearchCase{"MatchInsideACharacterRoundsDown", R"(e)", "e\u0301e", {{0, 1}, {3, 4}}, {{0, 0}, {1, 2}}},
        SearchCase{"EmptyMatches", R"(x*)", "ab", {{0, 0}, {1, 1}, {2, 2}}, {{0, 0}, {1, 1}, {2, 2}}},
        SearchCase{"IllFormedSubject", R"(func)", "\xFF func", {{2, 6}}, {{2, 6}}}),
    [](const testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

// e plus U+0301 is 3 bytes and one character, and CR LF is 2 bytes and one character. So run_2
// starts at byte 19 but at character 16.
TEST(RegexGroups, CaptureGroupsCarryTheirOwnRanges) {
    const std::string line = "e\u0301\r\noverride func run_2(";
    const auto match = sharedFunctionDeclaration().lastMatch(line);
    ASSERT_TRUE(match.has_value());
    ASSERT_EQ(match->groups.size(), 2u);
    ASSERT_TRUE(match->groups[1].has_value());
    const RegexGroup name = *match->groups[1];
    EXPECT_EQ(line.substr(name.bytes.begin, name.bytes.length()), "run_2");
    EXPECT_EQ(name.bytes, (TextRange{19, 24}));
    EXPECT_EQ(name.characters, (TextRange{16, 21}));
    // The match starts with the LF of CR LF, which counts from the start of that character.
    EXPECT_EQ(match->bytes().begin, 4u);
    EXPECT_EQ(match->characters().begin, 1u);
}

TEST(RegexGroups, AGroupThatTookNoPartIsAbsent) {
    // Group 1 did not take part, so it is nullopt rather than an empty range. The vector still has
    // one slot for each group plus group zero.
    const auto match = Regex("(a)|(b)").firstMatch("b");
    ASSERT_TRUE(match.has_value());
    ASSERT_EQ(match->groups.size(), 3u);
    EXPECT_FALSE(match->groups[1].has_value());
    ASSERT_TRUE(match->groups[2].has_value());
    EXPECT_EQ(match->groups[2]->bytes, (TextRange{0, 1}));
}

TEST(RegexGroups, LastOfTheNonOverlappingMatches) {
    const std::string text = "func a() {} static func b() {}";
    const Regex& regex = sharedFunctionDeclaration();
    // Matches are returned left to right without overlap. The second one includes its leading
    // blank because of (?:^|\s).
    EXPECT_EQ(texts(text, regex.matches(text)), (std::vector<std::string>{"func a", " static func b"}));
    // lastMatch picks the second declaration, whose name b sits at byte 24.
    EXPECT_EQ(regex.lastMatch(text)->groups[1]->bytes, (TextRange{24, 25}));
}

// A search limited to a range still sees the text around it: a word boundary at the range's start looks at the byte
// before, a look-ahead reads past the end, and "^" holds only at the text's own start.
struct RangeCase {
    // range is a byte range; match is the expected byte range of the last match, or nullopt.
    const char* name;
    const char* pattern;
    std::string text;
    TextRange range;
    std::optional<TextRange> match;
};

void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name;
}

class RegexWithinRange : public testing::TestWithParam<RangeCase> {};

TEST_P(RegexWithinRange, SeesTheTextAroundTheRange) {
    const RangeCase& c = GetParam();
    const SegmentedText text(c.text);
    const auto match = Regex(c.pattern).lastMatchWithin(text, c.range);
    ASSERT_EQ(match.has_value(), c.match.has_value());
    if (match) {
        EXPECT_EQ(match->bytes(), *c.match);
        // The character start must equal the text's own mapping of the byte start.
        EXPECT_EQ(match->characters().begin, text.characterOffsetOfByte(c.match->begin));
    }
}

// In WordBoundaryLooksBeforeTheRange, the range starts inside xab, and \b fails there because x
// comes before it, so only the ab at 4..6 matches. In LookAheadReadsPastTheRange, the a at byte 2
// matches even though the b it needs lies past the range. In LastOfSeveral, h starts at byte 10,
// the range's end, so g at 5..6 is last. In RangeClampedToTheText, the end 99 is cut to the text's
// 2 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, RegexWithinRange,
    testing::Values(RangeCase{"WordBoundaryLooksBeforeTheRange", R"(\bab\b)", "xab ab", {1, 6}, TextRange{4, 6}},
                    RangeCase{"LookAheadReadsPastTheRange", R"(a(?=b))", "\u00E9ab", {0, 3}, TextRange{2, 3}},
                    RangeCase{"MatchMustEndInsideTheRange", R"(ab)", "ab", {0, 1}, std::nullopt},
                    RangeCase{"CaretOnlyAtTheTextStart", R"(^a)", "aa", {1, 2}, std::nullopt},
                    RangeCase{"LastOfSeveral", callPattern, "f(x) g(y) h(z)", {2, 10}, TextRange{5, 6}},
                    RangeCase{"RangeClampedToTheText", R"(b)", "ab", {0, 99}, TextRange{1, 2}}),
    [](const testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

// A literal that every match holds lets a text without it be answered by a byte search; every answer stays the
// pattern's own.
TEST(RegexLiteral, AnswersAsThePatternAlone) {
    const Regex plain(R"(\bclass\s+)");
    // The second argument is a literal that every match contains; the bad pattern below is still
    // rejected.
    const auto withLiteral = Regex::tryCompile(R"(\bclass\s+)", "class");
    ASSERT_TRUE(withLiteral.has_value());
    EXPECT_EQ(withLiteral->literal(), "class");
    EXPECT_EQ(plain.literal(), "");
    EXPECT_FALSE(Regex::tryCompile("(class", "class").has_value());
    // Texts without the literal, with it once or several times, inside a word, split by a
    // combining mark, after an ill-formed byte, and in another case.
    const std::string texts[] = {"",
                                 "struct A",
                                 "class",
                                 "subclass x class B",
                                 "class A; class B",
                                 "\u00E9class ",
                                 "cl\u0301ass x",
                                 "\xFF class\r\n",
                                 "CLASS X"};
    // Pairs each match's byte and character ranges, so both kinds of range are compared.
    const auto ranges = [](const std::vector<RegexMatch>& matches) {
        std::vector<std::pair<TextRange, TextRange>> result;
        for (const RegexMatch& match : matches) {
            result.emplace_back(match.bytes(), match.characters());
        }
        return result;
    };
    const auto range = [](const std::optional<RegexMatch>& match) {
        return match ? std::optional(std::pair(match->bytes(), match->characters())) : std::nullopt;
    };
    for (const std::string& text : texts) {
        const SegmentedText segmented(text);
        EXPECT_EQ(ranges(withLiteral->matches(text)), ranges(plain.matches(text))) << text;
        EXPECT_EQ(range(withLiteral->firstMatch(text)), range(plain.firstMatch(text))) << text;
        EXPECT_EQ(range(withLiteral->lastMatch(text)), range(plain.lastMatch(text))) << text;
        EXPECT_EQ(range(withLiteral->firstMatch(segmented)), range(plain.firstMatch(segmented))) << text;
        EXPECT_EQ(range(withLiteral->lastMatch(segmented)), range(plain.lastMatch(segmented))) << text;
        // Every start offset, including those inside multi-byte characters, must give the same
        // last match as the plain pattern.
        for (std::size_t begin = 0; begin <= text.size(); ++begin) {
            EXPECT_EQ(range(withLiteral->lastMatchWithin(segmented, {begin, text.size()})),
                      range(plain.lastMatchWithin(segmented, {begin, text.size()})))
                << text << " from " << begin;
        }
    }
}

TEST(RegexThreads, OneCompiledPatternServesManyThreadsAtOnce) {
    // Every thread searches its own texts with the one static pattern; a matcher shared behind the scenes would mix
    // their positions up.
    constexpr int threadCount = 8;
    std::vector<std::future<int>> results;
    for (int t = 0; t < threadCount; ++t) {
        // std::launch::async runs each task on its own thread, so the searches overlap in time.
        results.push_back(std::async(std::launch::async, [t] {
            int wrong = 0;
            // Each thread has different padding, so each expects a different name offset; a
            // position leaked from another thread would not match.
            const std::string padding(static_cast<std::size_t>(t) * 3, ' ');
            const std::string name = "name" + std::to_string(t);
            const std::string text = "\u00E9" + padding + "public func " + name + "() { }";
            for (int i = 0; i < 500; ++i) {
                const auto match = sharedFunctionDeclaration().firstMatch(text);
                // The name's expected character start is 1 for U+00E9, plus the padding, plus 12
                // for "public func ".
                if (!match || !match->groups[1] ||
                    text.substr(match->groups[1]->bytes.begin, match->groups[1]->bytes.length()) != name ||
                    match->groups[1]->characters.begin != 1 + padding.size() + 12) {
                    ++wrong;
                }
            }
            return wrong;
        }));
    }
    for (auto& result : results) {
        // The timeout makes a stuck thread fail the test instead of hanging it.
        ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(result.get(), 0);
    }
}

} // namespace
} // namespace platform::text
