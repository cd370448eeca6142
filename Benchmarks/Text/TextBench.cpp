// Character counting, UTF-16 counting and regular-expression search, each beside its baseline in the same run: a
// strlen-like byte scan for the counts (what reading the text costs at all), ICU over the whole text without the
// ASCII fast path for the non-ASCII texts, and one reused ICU matcher for the per-search matcher.
#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Regex.hpp"
#include "Platform/Text/UTF16.hpp"

#include <benchmark/benchmark.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/utext.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr std::size_t textSize = 1 << 20;

std::string repeatedTo(std::size_t size, const std::string& unit) {
    std::string text;
    text.reserve(size + unit.size());
    while (text.size() < size) {
        text += unit;
    }
    return text;
}

// Source code, ASCII only.
const std::string& asciiText() {
    static const std::string text = repeatedTo(textSize, "    let value = compute(first, second) // keep it short\n"
                                                         "    if value > limit { return nil }\r\n");
    return text;
}

// Source code with an accented or emoji comment every few lines, the usual shape of real files.
const std::string& mostlyAsciiText() {
    static const std::string text =
        repeatedTo(textSize, "    let value = compute(first, second) // keep it short\n"
                             "    if value > limit { return nil }\n"
                             "    // caf\u00E9 na\u00EFve r\u00E9sum\u00E9 \U0001F44D\U0001F3FD\n"
                             "    let name = \"Jos\u00E9\"\n");
    return text;
}

// Prose in several scripts with combining marks, Hangul, flags and emoji sequences.
const std::string& nonAsciiText() {
    static const std::string text =
        repeatedTo(textSize, "\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC \u4E2D\u6587 \u0627\u0644\u0639\u0631"
                             "\u0628\u064A\u0629 \uD55C\uAD6D\uC5B4 \U0001F469\u200D\U0001F4BB \U0001F1EB\U0001F1F7 "
                             "e\u0301te\u0301 \u1112\u1161\u11AB\n");
    return text;
}

// The baseline: one pass over the bytes looking for one that is not there, as strlen does: the least any count can
// cost.
std::size_t scanBytes(const std::string& text) {
    return std::memchr(text.data(), 0, text.size()) == nullptr ? text.size() : 0;
}

std::size_t icuCharacterCount(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    static thread_local std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText ut = UTEXT_INITIALIZER;
    utext_openUTF8(&ut, text.data(), static_cast<std::int64_t>(text.size()), &status);
    iterator->setText(&ut, status);
    std::size_t count = 0;
    for (iterator->first(); iterator->next() != icu::BreakIterator::DONE;) {
        ++count;
    }
    utext_close(&ut);
    return count;
}

template <typename Count> void measure(benchmark::State& state, const std::string& text, Count count) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(count(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

std::size_t ourCount(const std::string& text) {
    return platform::text::characterCount(text);
}

void BM_CharacterCountASCII(benchmark::State& state) {
    measure(state, asciiText(), ourCount);
}
void BM_CharacterCountASCII_Baseline(benchmark::State& state) {
    measure(state, asciiText(), scanBytes);
}
void BM_CharacterCountMostlyASCII(benchmark::State& state) {
    measure(state, mostlyAsciiText(), ourCount);
}
void BM_CharacterCountMostlyASCII_Baseline(benchmark::State& state) {
    measure(state, mostlyAsciiText(), scanBytes);
}
void BM_CharacterCountMostlyASCII_ICUWholeText(benchmark::State& state) {
    measure(state, mostlyAsciiText(), icuCharacterCount);
}
void BM_CharacterCountNonASCII(benchmark::State& state) {
    measure(state, nonAsciiText(), ourCount);
}
void BM_CharacterCountNonASCII_Baseline(benchmark::State& state) {
    measure(state, nonAsciiText(), scanBytes);
}
void BM_CharacterCountNonASCII_ICUWholeText(benchmark::State& state) {
    measure(state, nonAsciiText(), icuCharacterCount);
}

void BM_UTF16CountNonASCII(benchmark::State& state) {
    measure(state, nonAsciiText(), [](const std::string& text) { return platform::text::utf16Count(text); });
}
void BM_UTF16CountNonASCII_Baseline(benchmark::State& state) {
    measure(state, nonAsciiText(), scanBytes);
}

constexpr const char* functionDeclaration =
    R"((?:^|\s)(?:(?:private|public|internal|fileprivate|open|static|class|override|@\w+)\s+)*func\s+([a-zA-Z_][a-zA-Z0-9_]*))";
const std::string cursorLine = "    override public func viewDidLoad(animated: Bool) { super.viewDidLoad() }";

void BM_RegexLastMatchLine(benchmark::State& state) {
    static const platform::text::Regex regex(functionDeclaration);
    for (auto _ : state) {
        benchmark::DoNotOptimize(regex.lastMatch(cursorLine));
    }
}

// The same search with one ICU matcher kept across searches (which a shared pattern cannot do safely), and no
// character offsets.
void BM_RegexLastMatchLine_Baseline(benchmark::State& state) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    const std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(functionDeclaration), 0, parseError, status));
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(status));
    UText ut = UTEXT_INITIALIZER;
    utext_openUTF8(&ut, cursorLine.data(), static_cast<std::int64_t>(cursorLine.size()), &status);
    for (auto _ : state) {
        matcher->reset(&ut);
        std::int64_t last = -1;
        while (matcher->find(status)) {
            last = matcher->start64(1, status);
        }
        benchmark::DoNotOptimize(last);
    }
    utext_close(&ut);
}

} // namespace

BENCHMARK(BM_CharacterCountASCII);
BENCHMARK(BM_CharacterCountASCII_Baseline);
BENCHMARK(BM_CharacterCountMostlyASCII);
BENCHMARK(BM_CharacterCountMostlyASCII_Baseline);
BENCHMARK(BM_CharacterCountMostlyASCII_ICUWholeText);
BENCHMARK(BM_CharacterCountNonASCII);
BENCHMARK(BM_CharacterCountNonASCII_Baseline);
BENCHMARK(BM_CharacterCountNonASCII_ICUWholeText);
BENCHMARK(BM_UTF16CountNonASCII);
BENCHMARK(BM_UTF16CountNonASCII_Baseline);
BENCHMARK(BM_RegexLastMatchLine);
BENCHMARK(BM_RegexLastMatchLine_Baseline);

BENCHMARK_MAIN();
