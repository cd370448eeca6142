// What reading one editor annotation costs, beside copying the same text into a string (the least any parse that
// returns an owned message must do). The ASCII case is nearly every annotation; the others show what leaving the
// ASCII fast path costs.
#include "SuggestionBasic/CodeLanguage.hpp"
#include "SuggestionBasic/LineAnnotationParser.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string asciiAnnotation = "warning: /Users/me/Projects/App/Sources/App/ContentView.swift:128 "
                                    "Variable 'result' was never mutated; consider changing to 'let' constant";
const std::string nonAsciiAnnotation = "warning: /Users/me/Projets/Données/Vue.swift:128 "
                                       "La variable « résultat » n’est jamais modifiée";
const std::string unparsedAnnotation = "error only, without any location at all, so it falls back to the whole text";

void copyBaseline(benchmark::State& state) {
    for (auto _ : state) {
        std::string copy(asciiAnnotation);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(copyBaseline)->Name("LineAnnotation/BaselineCopy");

void parse(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto annotation = suggestionbasic::lineAnnotation(text);
        benchmark::DoNotOptimize(annotation);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(parse, ascii, asciiAnnotation)->Name("LineAnnotation/ParseASCII");
BENCHMARK_CAPTURE(parse, nonAscii, nonAsciiAnnotation)->Name("LineAnnotation/ParseNonASCII");
BENCHMARK_CAPTURE(parse, fallback, unparsedAnnotation)->Name("LineAnnotation/ParseFallback");

void languageFromPath(benchmark::State& state) {
    for (auto _ : state) {
        auto language = suggestionbasic::CodeLanguage::fromFilePath("/Users/me/Projects/App/Sources/ContentView.swift");
        benchmark::DoNotOptimize(language);
    }
}
BENCHMARK(languageFromPath);

} // namespace

BENCHMARK_MAIN();
