#include "SuggestionBasic/CursorContextAnalyzer.hpp"

#include "Tests/Support/RecordingTraceSink.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::RecordingTraceSink;
using suggestionbasic::CursorContextAnalyzer;

bool contains(const std::vector<std::string>& traces, const std::string& trace) {
    return std::find(traces.begin(), traces.end(), trace) != traces.end();
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

struct ModifierRunCase {
    const char* name;
    std::string line;
    // The function name the declaration trace shows; empty when no function head is found.
    std::string function;
};

std::ostream& operator<<(std::ostream& out, const ModifierRunCase& c) {
    return out << c.name;
}

class LongModifierRun : public testing::TestWithParam<ModifierRunCase> {};

// A run of modifiers that no "func" follows must be read in time linear in the line: retrying the run from each
// blank in it took the run's length squared, far past the test's time limit for lines of this size.
TEST_P(LongModifierRun, IsReadInLinearTime) {
    const ModifierRunCase& c = GetParam();
    const std::vector<std::string> lines = {c.line};
    RecordingTraceSink sink;
    EXPECT_FALSE(CursorContextAnalyzer::shouldSkipSuggestionAtCursor({0, std::numeric_limits<std::int64_t>::max()},
                                                                     lines, sink));
    const std::vector<std::string> traces = sink.lines();
    const bool declared = std::any_of(traces.begin(), traces.end(), [](const std::string& trace) {
        return trace.starts_with("  📝 Found function declaration: ");
    });
    EXPECT_EQ(declared, !c.function.empty());
    if (!c.function.empty()) {
        EXPECT_TRUE(contains(traces, "  📝 Found function declaration: " + c.function));
        EXPECT_TRUE(contains(traces, "    ✅ On function declaration line without braces - allowing"));
    }
    EXPECT_EQ(traces.back(), "✅ CursorContextAnalyzer: Allow - passed all checks");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LongModifierRun,
    testing::Values(ModifierRunCase{"Attributes", repeated("@objc ", 40'000) + "x", ""},
                    ModifierRunCase{"AccessModifiersAfterHead", "func run " + repeated("private static ", 20'000) + "x",
                                    "run"},
                    ModifierRunCase{"UnicodeBlanks", repeated("override\u00A0public\u2003", 10'000) + "x", ""},
                    ModifierRunCase{"HeadAfterRun", repeated("@objc ", 40'000) + "func run", "run"}),
    [](const testing::TestParamInfo<ModifierRunCase>& info) { return info.param.name; });

// Modifiers in front of "func" never change which function head is found, only where the match starts.
TEST(FunctionHeadBehindModifiers, IsFoundWithItsName) {
    for (const std::string line :
         {"  @objc private func tap", "static override func layout", "x @a\tstatic  func go", "public func a func b"}) {
        const std::vector<std::string> lines = {line};
        RecordingTraceSink sink;
        CursorContextAnalyzer::shouldSkipSuggestionAtCursor({0, static_cast<std::int64_t>(line.size())}, lines, sink);
        const std::string name = line.substr(line.rfind(' ') + 1);
        EXPECT_TRUE(contains(sink.lines(), "  📝 Found function declaration: " + name)) << line;
    }
}

} // namespace
