/*
 * Pins down CursorContextAnalyzer::shouldSkipSuggestionAtCursor by its return value and by the
 * exact list of trace lines it writes to a RecordingTraceSink. After the bounds check, a call
 * writes a checking line and runs the declaration and pattern checks, the middle-of-line check and
 * the code-block check, stopping at the first that skips. The helpers rebuild each of these trace
 * groups from fixed message strings. Parameterised suites group cases by bounds, columns,
 * declarations, types, calls, blocks, strings and comments, and characters. Separate tests cover
 * ill-formed bytes, a long line of braces, the standard-output default and concurrent calls.
 */
#include "SuggestionBasic/CursorContextAnalyzer.hpp"

#include "Tests/Support/RecordingTraceSink.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::RecordingTraceSink;
using suggestionbasic::CursorContextAnalyzer;
using suggestionbasic::Position;
using Traces = std::vector<std::string>;

// Extreme coordinates, which must be rejected or limited without overflow and never wrapped into a
// valid line or column.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// The fixed trace lines, spelled out once.
const std::string outOfBounds = "🚫 CursorContextAnalyzer: Skip - cursor out of bounds";
// Written straight after the checking line, or after alreadyComplete, when a declaration, type or
// call pattern decides the skip.
const std::string skipPatterns = "🚫 CursorContextAnalyzer: Skip - specific patterns";
// Follows middleBlocking's lines when code stands on both sides of the cleaned column.
const std::string skipMiddle = "🚫 CursorContextAnalyzer: Skip - in middle of code line";
// Follows insideBody when a body opens after the cursor inside a function.
const std::string skipBlock = "🚫 CursorContextAnalyzer: Skip - inside code block";
// The pair every allowing path ends with, after the code-block check's outcome.
const Traces allow = {"✅ CursorContextAnalyzer: Not inside code block",
                      "✅ CursorContextAnalyzer: Allow - passed all checks"};
// Four-space lines are outcomes of the code-block check and two-space lines, from needBrackets on,
// are outcomes of the declaration check, matching the nesting the analyzer writes.
const std::string declarationWithoutBraces = "    ✅ On function declaration line without braces - allowing";
// Ends the block check with allow when more "{" than "}" stand before the cursor outside strings
// and comments, as in IncompleteFunctionAbove.
const std::string unmatchedBraces = "    ✅ Found unmatched open braces (incomplete function) - allowing completion";
// Chosen when the backward scan finds no enclosing "{" on a function-start line; notInsideBody
// when it finds one but no body opens after the cursor, insideBody when one does.
const std::string noFunctionStart = "    ✅ No function start found - allowing";
const std::string insideBody = "    🚫 Inside function body - blocking";
const std::string notInsideBody = "    ✅ Not inside function body - allowing";
const std::string needBrackets = "  ✅ Function declaration - allowing completion (need brackets)";
const std::string needClosingBracket = "  ✅ Function declaration - allowing completion (need closing bracket)";
const std::string alreadyComplete = "  🚫 Function declaration - skipping completion (already complete)";

// column is the limited column, not the requested one: 100 on "let x = 10" is traced as 10, and
// 100 on the four-cluster line in ColumnLimitedToClusters as 4.
std::string checking(const std::string& line, std::int64_t column) {
    return "🔍 CursorContextAnalyzer: Checking line '" + line + "' at position " + std::to_string(column);
}

// Unlike checking(), this takes the column as requested, so LargestColumn traces int64Max here.
std::string codeBlock(std::int64_t line, std::int64_t character) {
    return "  🔍 isCursorInsideCodeBlock: line " + std::to_string(line) + ", char " + std::to_string(character);
}

// combinedTrimmed is the text after the name; the cases map "" to needBrackets, "(" to
// needClosingBracket, "()" and "() {\n" to alreadyComplete with a pattern skip, and a lone line
// feed to no decision line at all.
Traces functionDeclaration(const std::string& name, const std::string& combinedTrimmed) {
    return {"  📝 Found function declaration: " + name, "  📝 combinedTrimmed: '" + combinedTrimmed + "'"};
}

// length and cleanLength count extended grapheme clusters, with "\r\n" as one, so "ab\r\n" has
// length 3. clean is the line without leading and trailing blanks and line endings. adjusted is
// the column limited to cleanLength, not shifted by removed indentation: column 4 in "    let x =
// 1\n" stays 4, and column 6 in "class " becomes 5.
Traces middleHead(const std::string& line, int length, int column, const std::string& clean, int cleanLength,
                  int adjusted) {
    return {"  🔍 isCursorInMiddleOfCodeLine:", "    line: '" + line + "' (length: " + std::to_string(length) + ")",
            "    cursorPosition: " + std::to_string(column),
            "    cleanLine: '" + clean + "' (length: " + std::to_string(cleanLength) + ")",
            "    adjustedCursorPosition: " + std::to_string(adjusted)};
}

// The middle-of-line check when the cleaned column is at the start or the end of the cleaned line.
Traces middleAtEdge(const std::string& line, int length, int column, const std::string& clean, int cleanLength,
                    int adjusted) {
    // An adjusted column of 0 or of cleanLength counts as an edge, so such lines go on to the
    // code-block check.
    Traces traces = middleHead(line, length, column, clean, cleanLength, adjusted);
    traces.push_back("    ✅ At line start/end (after cleaning) - allowing");
    return traces;
}

// The middle-of-line check when code stands on both sides of the cleaned column.
Traces middleBlocking(const std::string& line, int length, int column, const std::string& clean, int cleanLength,
                      int adjusted, const std::string& before, const std::string& after) {
    Traces traces = middleHead(line, length, column, clean, cleanLength, adjusted);
    // before and after are the cleaned line cut at the adjusted column and trimmed: "let x = 1" at
    // 4 gives "let" and "x = 1".
    traces.push_back("    beforeCursor: '" + before + "' (empty: false)");
    traces.push_back("    afterCursor: '" + after + "' (empty: false)");
    traces.push_back("    🚫 In middle of code line - blocking");
    return traces;
}

// A cursor at the start of an empty line that ends with a line feed passes the first two checks silently.
Traces emptyLineAtStart() {
    // "\n" cleans to "" of length 0, so column 0 is both start and end of the cleaned line.
    Traces traces{checking("\n", 0)};
    const Traces middle = middleAtEdge("\n", 1, 0, "", 0, 0);
    traces.insert(traces.end(), middle.begin(), middle.end());
    return traces;
}

// Joins trace groups in order, so an expected list reads in the order the analyzer writes.
Traces concat(std::initializer_list<Traces> parts) {
    Traces all;
    for (const Traces& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

struct DecisionCase {
    std::string name;
    std::vector<std::string> lines;
    Position cursor;
    // skip is the expected return value; traces is the full expected list, compared element by
    // element and in order.
    bool skip;
    Traces traces;
};

std::ostream& operator<<(std::ostream& out, const DecisionCase& c) {
    return out << c.name;
}

// Uses the case name as the test name, so names must be unique within a suite and made of letters,
// digits and underscores.
std::string testName(const testing::TestParamInfo<DecisionCase>& info) {
    return info.param.name;
}

class CursorDecision : public testing::TestWithParam<DecisionCase> {};

TEST_P(CursorDecision, DecidesAndTracesEveryStep) {
    const DecisionCase& c = GetParam();
    RecordingTraceSink sink;
    EXPECT_EQ(CursorContextAnalyzer::shouldSkipSuggestionAtCursor(c.cursor, c.lines, sink), c.skip);
    // Comparing whole lists also catches extra or reordered traces, not just a wrong decision.
    EXPECT_EQ(sink.lines(), c.traces);
}

INSTANTIATE_TEST_SUITE_P(OutOfBounds, CursorDecision,
                         testing::ValuesIn(std::vector<DecisionCase>{
                             {"EmptyDocument", {}, {0, 0}, true, {outOfBounds}},
                             {"NegativeLine", {"x\n"}, {-1, 0}, true, {outOfBounds}},
                             {"LinePastLastLine", {"x\n"}, {1, 0}, true, {outOfBounds}},
                             {"NegativeColumn", {"x\n"}, {0, -1}, true, {outOfBounds}},
                             {"SmallestLine", {"x\n"}, {int64Min, 0}, true, {outOfBounds}},
                             {"LargestLine", {"x\n"}, {int64Max, 0}, true, {outOfBounds}},
                             {"SmallestColumn", {"x\n"}, {0, int64Min}, true, {outOfBounds}},
                         }),
                         testName);

// Columns past the end of the line are limited for the line checks, taken as given by the block checks.
INSTANTIATE_TEST_SUITE_P(
    Columns, CursorDecision,
    testing::ValuesIn(std::vector<DecisionCase>{
        {"PastEndOfLine",
         {"let x = 10"},
         {0, 100},
         false,
         concat({{checking("let x = 10", 10)},
                 middleAtEdge("let x = 10", 10, 10, "let x = 10", 10, 10),
                 {codeBlock(0, 100), noFunctionStart},
                 allow})},
        {"LargestColumn",
         {"let x = 10"},
         {0, int64Max},
         false,
         concat({{checking("let x = 10", 10)},
                 middleAtEdge("let x = 10", 10, 10, "let x = 10", 10, 10),
                 {codeBlock(0, int64Max), noFunctionStart},
                 allow})},
        {"IndentationDoesNotShiftColumn",
         {"func compute() {\n", "    let x = 1\n", "}\n"},
         {1, 4},
         true,
         concat({{checking("    let x = 1\n", 4)},
                 middleBlocking("    let x = 1\n", 14, 4, "let x = 1", 9, 4, "let", "x = 1"),
                 {skipMiddle}})},
        {"CursorBetweenParentheses",
         {"run()"},
         {0, 4},
         true,
         concat({{checking("run()", 4)}, middleBlocking("run()", 5, 4, "run()", 5, 4, "run(", ")"), {skipMiddle}})},
    }),
    testName);

// A func head at the cursor is traced with its name and the text after it, and the other checks
// run unless that text begins a complete "()". With "func run(" and the cursor after "(", no name
// is traced, yet the block check allows because the line declares a function without braces. In
// OpenParenthesisAfterCursor the declaration check lets the call go on, and the middle-of-line
// check blocks because "(" stands after the cursor.
INSTANTIATE_TEST_SUITE_P(
    FunctionDeclarations, CursorDecision,
    testing::ValuesIn(std::vector<DecisionCase>{
        {"OpenParameterList",
         {"func run("},
         {0, 9},
         false,
         concat({{checking("func run(", 9)},
                 middleAtEdge("func run(", 9, 9, "func run(", 9, 9),
                 {codeBlock(0, 9), declarationWithoutBraces},
                 allow})},
        {"NameAtEndOfText",
         {"func load"},
         {0, 9},
         false,
         concat({{checking("func load", 9)},
                 functionDeclaration("load", ""),
                 {needBrackets},
                 middleAtEdge("func load", 9, 9, "func load", 9, 9),
                 {codeBlock(0, 9), declarationWithoutBraces},
                 allow})},
        {"NameBeforeLineFeedDecidesNothing",
         {"func load\n"},
         {0, 9},
         false,
         concat({{checking("func load\n", 9)},
                 functionDeclaration("load", "\n"),
                 middleAtEdge("func load\n", 10, 9, "func load", 9, 9),
                 {codeBlock(0, 9), declarationWithoutBraces},
                 allow})},
        {"OpenParenthesisAfterCursor",
         {"func load("},
         {0, 9},
         true,
         concat({{checking("func load(", 9)},
                 functionDeclaration("load", "("),
                 {needClosingBracket},
                 middleBlocking("func load(", 10, 9, "func load(", 10, 9, "func load", "("),
                 {skipMiddle}})},
        {"ParenthesesBeforeCursor",
         {"func load()"},
         {0, 11},
         true,
         concat({{checking("func load()", 11)}, functionDeclaration("load", "()"), {alreadyComplete, skipPatterns}})},
        {"ModifierAndBodyAfterCursor",
         {"override func load() {\n"},
         {0, 18},
         true,
         concat({{checking("override func load() {\n", 18)},
                 functionDeclaration("load", "() {\n"),
                 {alreadyComplete, skipPatterns}})},
    }),
    testName);

// A type keyword followed by a plain name at the cursor skips as a pattern with no further trace.
// Only the last keyword on the line counts: a later keyword with no plain name, bare or generic,
// lets the checks go on. A "{" after a well-known type name (even inside a longer word), a
// capitalised word of two or more letters, or a bracketed type also skips. A single capital, or a
// capitalised word with "_" inside, matches none of these and is blocked by the middle-of-line
// check instead.
INSTANTIATE_TEST_SUITE_P(
    TypeDeclarations, CursorDecision,
    testing::ValuesIn(std::vector<DecisionCase>{
        {"ClassName", {"class Foo"}, {0, 9}, true, {checking("class Foo", 9), skipPatterns}},
        {"StructNameWithUnderscoreAndDigit",
         {"struct My_Type2"},
         {0, 15},
         true,
         {checking("struct My_Type2", 15), skipPatterns}},
        {"KeywordWithoutName",
         {"class "},
         {0, 6},
         false,
         concat({{checking("class ", 6)},
                 middleAtEdge("class ", 6, 6, "class", 5, 5),
                 {codeBlock(0, 6), noFunctionStart},
                 allow})},
        {"GenericNameIsNoPlainName",
         {"enum Foo<T>"},
         {0, 11},
         false,
         concat({{checking("enum Foo<T>", 11)},
                 middleAtEdge("enum Foo<T>", 11, 11, "enum Foo<T>", 11, 11),
                 {codeBlock(0, 11), noFunctionStart},
                 allow})},
        {"LaterKeywordWins",
         {"class <T> struct Foo"},
         {0, 20},
         true,
         {checking("class <T> struct Foo", 20), skipPatterns}},
        {"LaterKeywordWithoutNameWins",
         {"struct Foo class <T>"},
         {0, 20},
         false,
         concat({{checking("struct Foo class <T>", 20)},
                 middleAtEdge("struct Foo class <T>", 20, 20, "struct Foo class <T>", 20, 20),
                 {codeBlock(0, 20), noFunctionStart},
                 allow})},
        {"WellKnownTypeBeforeBrace",
         {"let v: String {"},
         {0, 14},
         true,
         {checking("let v: String {", 14), skipPatterns}},
        {"WellKnownTypeInsideLongerWord",
         {"var myInteger {"},
         {0, 14},
         true,
         {checking("var myInteger {", 14), skipPatterns}},
        {"CapitalisedWordBeforeBrace",
         {"let v: MyView {"},
         {0, 14},
         true,
         {checking("let v: MyView {", 14), skipPatterns}},
        {"BracketedTypeNameBeforeBrace", {"x [Foo] {"}, {0, 8}, true, {checking("x [Foo] {", 8), skipPatterns}},
        {"SingleCapitalIsNoTypeName",
         {"let v: A {"},
         {0, 9},
         true,
         concat({{checking("let v: A {", 9)},
                 middleBlocking("let v: A {", 10, 9, "let v: A {", 10, 9, "let v: A", "{"),
                 {skipMiddle}})},
        {"UnderscoreInsideIsNoTypeName",
         {"x Foo_bar {"},
         {0, 10},
         true,
         concat({{checking("x Foo_bar {", 10)},
                 middleBlocking("x Foo_bar {", 11, 10, "x Foo_bar {", 11, 10, "x Foo_bar", "{"),
                 {skipMiddle}})},
    }),
    testName);

// A call with its parentheses before the cursor skips as a pattern, whether a body brace follows
// or the cursor sits in a later part of an argument list; a leading if, with or without
// parentheses around the condition, does not prevent it.
INSTANTIATE_TEST_SUITE_P(
    CallsAndArguments, CursorDecision,
    testing::ValuesIn(std::vector<DecisionCase>{
        {"CallWithParenthesesBeforeBody", {"x = run() {"}, {0, 9}, true, {checking("x = run() {", 9), skipPatterns}},
        {"ConditionCallBeforeBody", {"if ready() {"}, {0, 10}, true, {checking("if ready() {", 10), skipPatterns}},
        {"ParenthesisedConditionBeforeBody",
         {"if (a > b) {"},
         {0, 10},
         true,
         {checking("if (a > b) {", 10), skipPatterns}},
        {"InsideArgumentList",
         {"call(a: 1), b: c, d)"},
         {0, 15},
         true,
         {checking("call(a: 1), b: c, d)", 15), skipPatterns}},
    }),
    testName);

// The backward scan looks for the "{" that opens the block around the cursor and asks whether its line starts a
// function; the forward scan then looks for a body opened after the cursor.
INSTANTIATE_TEST_SUITE_P(
    CodeBlocks, CursorDecision,
    testing::ValuesIn(std::vector<DecisionCase>{
        {"IncompleteFunctionAbove",
         {"func compute() {\n", "\n", "}\n"},
         {1, 0},
         false,
         concat({emptyLineAtStart(), {codeBlock(1, 0), unmatchedBraces}, allow})},
        {"AfterClosedFunction",
         {"func a() {\n", "}\n", "\n"},
         {2, 0},
         false,
         concat({emptyLineAtStart(), {codeBlock(2, 0), noFunctionStart}, allow})},
        {"ControlStatementIsNoFunctionStart",
         {"}\n", "if (ready) {\n", "\n"},
         {2, 0},
         false,
         concat({emptyLineAtStart(), {codeBlock(2, 0), noFunctionStart}, allow})},
        {"ClosureWithoutParenthesesIsNoFunctionStart",
         {"}\n", "list.forEach {\n", "\n"},
         {2, 0},
         false,
         concat({emptyLineAtStart(), {codeBlock(2, 0), noFunctionStart}, allow})},
        {"CallLineIsFunctionStartNothingAfter",
         {"}\n", "process(items) {\n", "\n"},
         {2, 0},
         false,
         concat({emptyLineAtStart(), {codeBlock(2, 0), notInsideBody}, allow})},
        {"OnlyClosingBraceAfterCursor",
         {"}\n", "process(items) {\n", "\n", "}\n"},
         {2, 0},
         false,
         concat({emptyLineAtStart(), {codeBlock(2, 0), notInsideBody}, allow})},
        {"BodyOpenedAndClosedAfterCursor",
         {"}\n", "process(items) {\n", "\n", "{\n", "}\n"},
         {2, 0},
         true,
         concat({emptyLineAtStart(), {codeBlock(2, 0), insideBody, skipBlock}})},
        {"BodyLeftOpenAfterCursor",
         {"}\n", "process(items) {\n", "\n", "{\n"},
         {2, 0},
         true,
         concat({emptyLineAtStart(), {codeBlock(2, 0), insideBody, skipBlock}})},
        // On the cursor line the backward scan counts the column from the first non-blank character, so it sees
        // the "{" that the unmatched-brace count (which counts from the line start) does not.
        {"CursorLineScannedFromFirstNonBlank",
         {"  + build {"},
         {0, 9},
         true,
         concat({{checking("  + build {", 9)},
                 middleAtEdge("  + build {", 11, 9, "+ build {", 9, 9),
                 {codeBlock(0, 9), insideBody, skipBlock}})},
        {"CursorLineCountedUpToColumn",
         {"      { }"},
         {0, 7},
         false,
         concat({{checking("      { }", 7)},
                 middleAtEdge("      { }", 9, 7, "{ }", 3, 3),
                 {codeBlock(0, 7), unmatchedBraces},
                 allow})},
    }),
    testName);

// The unmatched-brace count skips strings and comments that end on their own line; the backward scan does not.
INSTANTIATE_TEST_SUITE_P(StringsAndComments, CursorDecision,
                         testing::ValuesIn(std::vector<DecisionCase>{
                             {"BraceOutsideString",
                              {"let s = {\n", "\n"},
                              {1, 0},
                              false,
                              concat({emptyLineAtStart(), {codeBlock(1, 0), unmatchedBraces}, allow})},
                             {"BraceInsideString",
                              {"let s = \"{\"\n", "\n"},
                              {1, 0},
                              false,
                              concat({emptyLineAtStart(), {codeBlock(1, 0), noFunctionStart}, allow})},
                             {"BraceAfterLineCommentStillFoundBackward",
                              {"run() // {\n", "\n", "}\n"},
                              {1, 0},
                              false,
                              concat({emptyLineAtStart(), {codeBlock(1, 0), notInsideBody}, allow})},
                             {"BraceInsideBlockComment",
                              {"x /* { */\n", "\n"},
                              {1, 0},
                              false,
                              concat({emptyLineAtStart(), {codeBlock(1, 0), noFunctionStart}, allow})},
                             {"BraceAfterClosedBlockComment",
                              {"/* a */ {\n", "\n"},
                              {1, 0},
                              false,
                              concat({emptyLineAtStart(), {codeBlock(1, 0), unmatchedBraces}, allow})},
                             {"StringEndsWithItsLine",
                              {"\"abc\n", "{\n", "\n"},
                              {2, 0},
                              false,
                              concat({emptyLineAtStart(), {codeBlock(2, 0), unmatchedBraces}, allow})},
                             {"BlockCommentEndsWithItsLine",
                              {"/* abc\n", "{\n", "\n"},
                              {2, 0},
                              false,
                              concat({emptyLineAtStart(), {codeBlock(2, 0), unmatchedBraces}, allow})},
                             {"BackslashEscapesNothing",
                              {"\"a\\\" {\n", "\n"},
                              {1, 0},
                              false,
                              concat({emptyLineAtStart(), {codeBlock(1, 0), unmatchedBraces}, allow})},
                             {"LoneSlashIsText",
                              {"a / b {\n", "\n"},
                              {1, 0},
                              false,
                              concat({emptyLineAtStart(), {codeBlock(1, 0), unmatchedBraces}, allow})},
                             {"CommentMarkerInsideStringIsText",
                              {"\"//\" {\n", "\n"},
                              {1, 0},
                              false,
                              concat({emptyLineAtStart(), {codeBlock(1, 0), unmatchedBraces}, allow})},
                         }),
                         testName);

// Columns and cuts count extended grapheme clusters, and regular-expression matches are cut by characters too.
INSTANTIATE_TEST_SUITE_P(
    Characters, CursorDecision,
    testing::ValuesIn(std::vector<DecisionCase>{
        {"CombiningMarkJoinsItsLetter",
         {"cafe\u0301 = 1"},
         {0, 4},
         true,
         concat({{checking("cafe\u0301 = 1", 4)},
                 middleBlocking("cafe\u0301 = 1", 8, 4, "cafe\u0301 = 1", 8, 4, "cafe\u0301", "= 1"),
                 {skipMiddle}})},
        {"ColumnLimitedToClusters",
         {"日本語👨‍👩‍👧"},
         {0, 100},
         false,
         concat({{checking("日本語👨‍👩‍👧", 4)},
                 middleAtEdge("日本語👨‍👩‍👧", 4, 4, "日本語👨‍👩‍👧", 4, 4),
                 {codeBlock(0, 100), noFunctionStart},
                 allow})},
        {"CarriageReturnLineFeedIsOneCharacter",
         {"foo()\r\n"},
         {0, 100},
         true,
         {checking("foo()\r\n", 6), skipPatterns}},
        {"CarriageReturnLineFeedCountsOnceInLength",
         {"ab\r\n"},
         {0, 1},
         true,
         concat({{checking("ab\r\n", 1)}, middleBlocking("ab\r\n", 3, 1, "ab", 2, 1, "a", "b"), {skipMiddle}})},
        {"FunctionNameCutAfterEmoji",
         {"// 👍🏽 func load()"},
         {0, 16},
         true,
         concat({{checking("// 👍🏽 func load()", 16)},
                 functionDeclaration("load", "()"),
                 {alreadyComplete, skipPatterns}})},
        {"TypeNameCutAfterEmoji",
         {"/* 👍🏽 */ class Foo"},
         {0, 17},
         true,
         {checking("/* 👍🏽 */ class Foo", 17), skipPatterns}},
        {"TypeKeywordCutAfterEmoji",
         {"/* 👍🏽 */ class <T>"},
         {0, 17},
         false,
         concat({{checking("/* 👍🏽 */ class <T>", 17)},
                 middleAtEdge("/* 👍🏽 */ class <T>", 17, 17, "/* 👍🏽 */ class <T>", 17, 17),
                 {codeBlock(0, 17), noFunctionStart},
                 allow})},
        {"BraceWithCombiningMarkIsNoBrace",
         {"x {\u0301\n", "\n"},
         {1, 0},
         false,
         concat({emptyLineAtStart(), {codeBlock(1, 0), noFunctionStart}, allow})},
        {"PrependedMarkJoinsBrace",
         {"x \u0600{\n", "\n"},
         {1, 0},
         false,
         concat({emptyLineAtStart(), {codeBlock(1, 0), noFunctionStart}, allow})},
        {"BraceAwayFromOtherScriptsCounts",
         {"let café = {\n", "\n"},
         {1, 0},
         false,
         concat({emptyLineAtStart(), {codeBlock(1, 0), unmatchedBraces}, allow})},
        {"MarkedQuoteDoesNotEndString",
         {"\"a\"\u0301 {\n", "\n"},
         {1, 0},
         false,
         concat({emptyLineAtStart(), {codeBlock(1, 0), noFunctionStart}, allow})},
        {"MarkedSlashDoesNotEndBlockComment",
         {"/* a */\u0301 {\n", "\n"},
         {1, 0},
         false,
         concat({emptyLineAtStart(), {codeBlock(1, 0), noFunctionStart}, allow})},
        {"MarkedSlashStartsNoLineComment",
         {"x //\u0301 {\n", "\n"},
         {1, 0},
         false,
         concat({emptyLineAtStart(), {codeBlock(1, 0), unmatchedBraces}, allow})},
        {"MarkedBraceStartsNoFunctionBackward",
         {"process(items) {\u0301\n", "\n", "{\n"},
         {1, 0},
         false,
         concat({emptyLineAtStart(), {codeBlock(1, 0), noFunctionStart}, allow})},
        {"FunctionStartBesideOtherScripts",
         {"}\n", "process(café) {\n", "\n", "{\n"},
         {2, 0},
         true,
         concat({emptyLineAtStart(), {codeBlock(2, 0), insideBody, skipBlock}})},
    }),
    testName);

// Whether a line starts a function is seen through the backward scan: the line below holds "{" and follows a line
// that closes one, so the unmatched-brace count stays at 0 and the scan reaches it. A function start makes the "{"
// after the cursor a body the cursor is inside.
struct StartLineCase {
    // Text placed before " {" on the second of four lines.
    std::string line;
    // Expected return, which also picks between the two trace endings below.
    bool isFunctionStart;
};

// Prints the line; the suite has no name generator, so gtest numbers the tests and shows this text
// for a failing one.
std::ostream& operator<<(std::ostream& out, const StartLineCase& c) {
    return out << c.line;
}

class FunctionStartLine : public testing::TestWithParam<StartLineCase> {};

TEST_P(FunctionStartLine, DecidesWhetherTheBodyBelowIsAFunction) {
    const StartLineCase& c = GetParam();
    const std::vector<std::string> lines = {"}\n", c.line + " {\n", "\n", "{\n"};
    RecordingTraceSink sink;
    EXPECT_EQ(CursorContextAnalyzer::shouldSkipSuggestionAtCursor({2, 0}, lines, sink), c.isFunctionStart);
    // A body always follows the cursor here, so a function start ends in insideBody and skip,
    // anything else in noFunctionStart and allow; notInsideBody cannot occur.
    const Traces expected = c.isFunctionStart ? concat({emptyLineAtStart(), {codeBlock(2, 0), insideBody, skipBlock}})
                                              : concat({emptyLineAtStart(), {codeBlock(2, 0), noFunctionStart}, allow});
    EXPECT_EQ(sink.lines(), expected);
}

// These count as starts: declaration keywords (also after final, or inside "let s = init(x)"),
// lines starting with + or -, a plain call, and a func after if. These do not: loop, switch and
// catch heads with parentheses, if glued to "(", elif, a word ending in if, return, a member
// closure without parentheses, and lines with a comment before the call.
INSTANTIATE_TEST_SUITE_P(Lines, FunctionStartLine,
                         testing::Values(StartLineCase{"func go()", true}, StartLineCase{"final class Box", true},
                                         StartLineCase{"struct S", true}, StartLineCase{"let s = init(x)", true},
                                         StartLineCase{"- (void)run", true}, StartLineCase{"+ build", true},
                                         StartLineCase{"process(items)", true}, StartLineCase{"if func x", true},
                                         StartLineCase{"while (x)", false}, StartLineCase{"for (i in x)", false},
                                         StartLineCase{"switch (v)", false}, StartLineCase{"catch (e)", false},
                                         StartLineCase{"if(x)", false}, StartLineCase{"elif (x)", false},
                                         StartLineCase{"notif(x)", false}, StartLineCase{"return value", false},
                                         StartLineCase{"list.forEach", false}, StartLineCase{"// run()", false},
                                         StartLineCase{"/* a */ run()", false}));

// Lines holding bytes that are not valid UTF-8 must still yield a decision and at least one trace
// for every line and for columns from 0 to int64Max.
TEST(CursorContextAnalyzerInput, IllFormedTextNeverFails) {
    const std::vector<std::string> lines = {"\xff{\n", "x\xff\xfe y {\xc3", "\xe2\x82"};
    for (std::int64_t line = 0; line < 3; ++line) {
        for (const std::int64_t character : {std::int64_t{0}, std::int64_t{2}, std::int64_t{4}, int64Max}) {
            RecordingTraceSink sink;
            CursorContextAnalyzer::shouldSkipSuggestionAtCursor({line, character}, lines, sink);
            EXPECT_FALSE(sink.lines().empty());
        }
    }
}

TEST(CursorContextAnalyzerInput, LongLineOfBracesStaysCheap) {
    // Every "{" drives the backward scan's depth below 0, so asking for each brace whether the whole line starts a
    // function would take the line's length squared: hours here, far past the test's time limit.
    const std::vector<std::string> lines = {"} // " + std::string(1'000'000, '{') + "\n", "\n"};
    RecordingTraceSink sink;
    EXPECT_FALSE(CursorContextAnalyzer::shouldSkipSuggestionAtCursor({1, 0}, lines, sink));
    EXPECT_EQ(sink.lines(), concat({emptyLineAtStart(), {codeBlock(1, 0), noFunctionStart}, allow}));
}

// The call check takes the last call before the cursor, found from the last "(" back. A "(" after a name that is no
// match (the name follows a letter that is not ASCII, or starts with a digit) must not hide an earlier call, and
// blanks that are not ASCII may stand between a name and its "(". Each line here is skipped by the call check alone.
TEST(CursorContextAnalyzerInput, LastCallIsFoundPastNamesThatAreNoCalls) {
    for (const std::string& line : {std::string("x = run() + \u00E9ab()"), std::string("x = run\u3000() + 9ab()"),
                                    std::string("x = run() + \u00E9ab   ()"), std::string("run() + e\u0301ab()")}) {
        RecordingTraceSink sink;
        // The byte size is at least the cluster count, so the column is limited to the line end
        // and the cursor follows the last call.
        const auto column = static_cast<std::int64_t>(line.size());
        EXPECT_TRUE(
            CursorContextAnalyzer::shouldSkipSuggestionAtCursor({0, column}, std::vector<std::string>{line}, sink))
            << line;
        // Exactly two traces, checking and skipPatterns, show the call check decided before the
        // middle-of-line check could run.
        ASSERT_EQ(sink.lines().size(), 2U) << line;
        EXPECT_EQ(sink.lines().back(), skipPatterns) << line;
    }
}

TEST(CursorContextAnalyzerOutput, WritesToStandardOutputByDefault) {
    testing::internal::CaptureStdout();
    // The overload without a sink writes each trace as one line on standard output; an empty
    // document gives only the bounds line.
    const bool skipped = CursorContextAnalyzer::shouldSkipSuggestionAtCursor({0, 0}, std::vector<std::string>{});
    const std::string written = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(skipped);
    EXPECT_EQ(written, outOfBounds + "\n");
}

TEST(CursorContextAnalyzerOutput, ConcurrentCallsTraceIndependently) {
    // The cursor sits on a blank line after a closed function body; the reference run fixes both
    // the result and the traces every thread must reproduce.
    const std::vector<std::string> lines = {"func compute() {\n", "    let x = 1\n", "}\n", "\n"};
    RecordingTraceSink reference;
    const bool expected = CursorContextAnalyzer::shouldSkipSuggestionAtCursor({3, 0}, lines, reference);

    std::vector<std::future<bool>> runs;
    for (int thread = 0; thread < 4; ++thread) {
        // The lambda captures lines, expected and reference by reference; a future from std::async
        // waits in its destructor, so the threads finish before these locals go away even if an
        // assertion below returns early.
        runs.push_back(std::async(std::launch::async, [&] {
            for (int call = 0; call < 50; ++call) {
                RecordingTraceSink sink;
                // Each call gets its own sink; a mismatch in the result or in any trace line ends
                // that thread with false.
                if (CursorContextAnalyzer::shouldSkipSuggestionAtCursor({3, 0}, lines, sink) != expected ||
                    sink.lines() != reference.lines()) {
                    return false;
                }
            }
            return true;
        }));
    }
    for (auto& run : runs) {
        // A run not ready within ten seconds fails the test here, before get() is called.
        ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_TRUE(run.get());
    }
}

} // namespace
