// What the cursor analyzer costs on every keystroke in a large document, beside a plain byte scan of the same lines
// (one pass that tallies braces, the least any look at every line must do).
//
// The cursor sits on the empty last line after balanced code: the unmatched-brace count then reads every line
// before the cursor, finds nothing open and hands over to the backward scan, which reads every line again without
// finding a function start. That is the most the analyzer ever reads. Traces go to a sink that drops them, so the
// figures are the analysis alone.
//
// A second pair reads one long line of source text that is not ASCII, with the cursor at its end: the analyzer beside
// one pass of character segmentation over the same line, the least any look at its characters must do.
#include "SuggestionBasic/CursorContextAnalyzer.hpp"

#include "Platform/Text/Characters.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Drops every trace, so that the figures leave out the terminal. Used by the benchmark's one thread.
class DiscardingTraceSink final : public platform::TraceSink {
public:
    void writeLine(std::string_view line) noexcept override { benchmark::DoNotOptimize(line.data()); }
};

// Remembers whether the backward scan went over every line without finding a function start, which is what makes
// a document the worst case. Used by the benchmark's one thread.
class WorstCaseCheck final : public platform::TraceSink {
public:
    void writeLine(std::string_view line) noexcept override {
        reachedEnd_ = reachedEnd_ || line == "    ✅ No function start found - allowing";
    }
    bool reachedEnd() const { return reachedEnd_; }

private:
    bool reachedEnd_ = false;
};

// Brace-style source with strings, line and block comments and nested blocks. Its braces balance both when counted
// as code and when strings and comments are left out, so that no scan stops early. The last line is empty, as editors
// give the line after a final line feed. `comment` goes into one line comment per type.
std::vector<std::string> document(std::size_t lineCount, const std::string& comment) {
    std::vector<std::string> lines;
    lines.reserve(lineCount);
    for (std::size_t n = 0; lines.size() + 12 < lineCount; ++n) {
        const std::string id = std::to_string(n);
        lines.emplace_back("final class Model" + id + ": NSObject {\n");
        lines.emplace_back("    private var values: [String: Int] = [:] // {} " + comment + "\n");
        lines.emplace_back("    func update" + id + "(key: String, value: Int) -> Bool {\n");
        lines.emplace_back("        let doubled = value * 2\n");
        lines.emplace_back("        if doubled > 10 && key != \"{}\" {\n");
        lines.emplace_back("            values[key] = doubled - 1\n");
        lines.emplace_back("        }\n");
        lines.emplace_back("        /* keep the old value */\n");
        lines.emplace_back("        return values.count > " + id + "\n");
        lines.emplace_back("    }\n");
        lines.emplace_back("}\n");
        lines.emplace_back("\n");
    }
    while (lines.size() + 1 < lineCount) {
        lines.emplace_back("\n");
    }
    lines.emplace_back("");
    return lines;
}

std::int64_t byteCount(const std::vector<std::string>& lines) {
    std::int64_t bytes = 0;
    for (const std::string& line : lines) {
        bytes += static_cast<std::int64_t>(line.size());
    }
    return bytes;
}

void scanBytes(benchmark::State& state, const std::string& comment) {
    const auto lines = document(static_cast<std::size_t>(state.range(0)), comment);
    for (auto _ : state) {
        std::int64_t balance = 0;
        for (const std::string& line : lines) {
            for (const char byte : line) {
                balance += (byte == '{') - (byte == '}');
            }
        }
        benchmark::DoNotOptimize(balance);
    }
    state.SetBytesProcessed(state.iterations() * byteCount(lines));
    state.SetComplexityN(state.range(0));
}

void analyzeAtEnd(benchmark::State& state, const std::string& comment) {
    const auto lines = document(static_cast<std::size_t>(state.range(0)), comment);
    const suggestionbasic::Position cursor{static_cast<std::int64_t>(lines.size()) - 1, 0};
    WorstCaseCheck check;
    suggestionbasic::CursorContextAnalyzer::shouldSkipSuggestionAtCursor(cursor, lines, check);
    if (!check.reachedEnd()) {
        state.SkipWithError("the document does not make the analyzer read every line");
        return;
    }
    DiscardingTraceSink sink;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            suggestionbasic::CursorContextAnalyzer::shouldSkipSuggestionAtCursor(cursor, lines, sink));
    }
    state.SetBytesProcessed(state.iterations() * byteCount(lines));
    state.SetComplexityN(state.range(0));
}

const std::string asciiComment = "cached per key";
const std::string nonASCIIComment = "valeurs déjà calculées 👍🏽";

void BM_CursorAtEnd_Baseline(benchmark::State& state) {
    scanBytes(state, asciiComment);
}
void BM_CursorAtEnd(benchmark::State& state) {
    analyzeAtEnd(state, asciiComment);
}
// One line in twelve holds accented letters and an emoji, which the character scans hand to ICU.
void BM_CursorAtEndNonASCII_Baseline(benchmark::State& state) {
    scanBytes(state, nonASCIIComment);
}
void BM_CursorAtEndNonASCII(benchmark::State& state) {
    analyzeAtEnd(state, nonASCIIComment);
}

BENCHMARK(BM_CursorAtEnd_Baseline)->Arg(10'000)->Arg(100'000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CursorAtEnd)->Arg(10'000)->Arg(100'000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CursorAtEndNonASCII_Baseline)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CursorAtEndNonASCII)->Arg(10'000)->Arg(100'000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

// One line of state.range(0) bytes or a little more, with no line break: code with accented names (precomposed and
// with combining marks), calls of ASCII and accented names, strings of Greek, Japanese and Arabic, emoji joined with
// ZWJ and skin tones, flags, and balanced brackets and braces, so that every check runs and the scans read the whole
// line without deciding early.
std::string longNonASCIILine(std::size_t size) {
    const std::string unit =
        "let caf\u00E9 = r\u00E9sum\u00E9(na\u00EFve: \"\u65E5\u672C\u8A9E \U0001F469\u200D\U0001F4BB "
        "\U0001F1EB\U0001F1F7\", e\u0301te\u0301: min(\u5024[\u0394x], 1)) + { \u0395\u03BB\u03BB\u03B7\u03BD "
        "\U0001F44D\U0001F3FD \u0627\u0644\u0639\u0631\u0628\u064A\u0629 }; ";
    std::string line;
    line.reserve(size + unit.size());
    while (line.size() < size) {
        line += unit;
    }
    return line;
}

void BM_CursorContext_LongNonASCIILine(benchmark::State& state) {
    const std::vector<std::string> lines{longNonASCIILine(static_cast<std::size_t>(state.range(0)))};
    const suggestionbasic::Position cursor{0, static_cast<std::int64_t>(platform::text::characterCount(lines[0]))};
    DiscardingTraceSink sink;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            suggestionbasic::CursorContextAnalyzer::shouldSkipSuggestionAtCursor(cursor, lines, sink));
    }
    state.SetBytesProcessed(state.iterations() * byteCount(lines));
}

void BM_GraphemeScan_LongNonASCIILine(benchmark::State& state) {
    const std::string line = longNonASCIILine(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::text::characterCount(line));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}

// The small line shows the per-byte cost where the large one would take too long to repeat.
BENCHMARK(BM_CursorContext_LongNonASCIILine)->Arg(16 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphemeScan_LongNonASCIILine)->Arg(16 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
