// What cutting a range out of a 10,000-line document costs, beside a memcpy of the same bytes (the least that any
// extraction returning an owned text must do). The extraction also hands back a copy of every touched line, one
// allocation each, which is where most of the gap to memcpy goes (LinesOnly shows that part alone); the one-line
// group shows the fixed cost of a small selection in a large document.
#include "SuggestionBasic/CursorRange.hpp"
#include "SuggestionBasic/EditorInformation.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using suggestionbasic::CursorRange;
using suggestionbasic::EditorInformation;

constexpr int documentLineCount = 10'000;

// Source-like lines of 20 to 100 bytes; every tenth holds non-ASCII text, so the column arithmetic leaves the
// ASCII fast path where it would in real code.
const std::vector<std::string>& document() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> result;
        result.reserve(documentLineCount);
        for (int index = 0; index < documentLineCount; ++index) {
            std::string line(static_cast<std::size_t>(4 * (index % 5)), ' ');
            line += "let value" + std::to_string(index) + " = compute(";
            line += index % 10 == 0 ? "\"Gr\xC3\xBC\xC3\x9F"
                                      "e \xF0\x9F\x98\x80\""
                                    : "input, count";
            line += std::string(static_cast<std::size_t>(index % 37), 'x');
            line += ")\n";
            result.push_back(std::move(line));
        }
        return result;
    }();
    return lines;
}

std::size_t byteCount(std::int64_t firstLine, std::int64_t lastLine) {
    std::size_t bytes = 0;
    for (std::int64_t index = firstLine; index <= lastLine; ++index) {
        bytes += document()[static_cast<std::size_t>(index)].size();
    }
    return bytes;
}

void memcpyBaseline(benchmark::State& state, std::int64_t firstLine, std::int64_t lastLine) {
    std::string source;
    for (std::int64_t index = firstLine; index <= lastLine; ++index) {
        source += document()[static_cast<std::size_t>(index)];
    }
    std::string target(source.size(), '\0');
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

void extract(benchmark::State& state, const CursorRange& range, bool ignoreColumns) {
    const std::vector<std::string>& lines = document();
    const std::size_t bytes = byteCount(range.start.line, range.end.line);
    for (auto _ : state) {
        auto extracted = EditorInformation::code(lines, range, ignoreColumns);
        benchmark::DoNotOptimize(extracted);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Whole document, from inside its first line to inside its last.
const CursorRange wholeDocument({0, 3}, {documentLineCount - 1, 12});
// One line with non-ASCII text in the middle of the document.
const CursorRange oneLine({5000, 6}, {5000, 30});

void registerAll() {
    benchmark::RegisterBenchmark("CodeExtraction/BaselineMemcpy", [](benchmark::State& state) {
        memcpyBaseline(state, wholeDocument.start.line, wholeDocument.end.line);
    });
    benchmark::RegisterBenchmark("CodeExtraction/Columns",
                                 [](benchmark::State& state) { extract(state, wholeDocument, false); });
    benchmark::RegisterBenchmark("CodeExtraction/IgnoreColumns",
                                 [](benchmark::State& state) { extract(state, wholeDocument, true); });
    // The copy of the touched lines alone, which every extraction returns beside the text.
    benchmark::RegisterBenchmark("CodeExtraction/LinesOnly", [](benchmark::State& state) {
        const std::size_t bytes = byteCount(wholeDocument.start.line, wholeDocument.end.line);
        for (auto _ : state) {
            auto lines = EditorInformation::lines(document(), wholeDocument);
            benchmark::DoNotOptimize(lines);
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    });
    benchmark::RegisterBenchmark("CodeExtractionOneLine/BaselineMemcpy", [](benchmark::State& state) {
        memcpyBaseline(state, oneLine.start.line, oneLine.end.line);
    });
    benchmark::RegisterBenchmark("CodeExtractionOneLine/Columns",
                                 [](benchmark::State& state) { extract(state, oneLine, false); });
}

} // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
