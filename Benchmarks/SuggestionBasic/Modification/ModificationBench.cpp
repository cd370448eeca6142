// What bringing a large document's lines up to date costs: 1,000 modifications (insertions, deletions and deleted
// selections spread over the whole document) applied to a 100,000-line array, beside copying the same array, which
// every applying() does first and which a receiver that replaced its lines instead would pay at least. A list that
// short takes the straight path, where each insertion or deletion moves the rest of the array; four modifications
// show that side.
#include "SuggestionBasic/Modification.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using suggestionbasic::CursorRange;
using suggestionbasic::Modification;

constexpr std::int64_t lineCount = 100'000;
constexpr int modificationCount = 1'000;

// Source-like ASCII lines of 20 to 80 bytes, most past the small-string buffer, as an editor sends them.
const std::vector<std::string>& document() {
    static const std::vector<std::string> lines = [] {
        std::mt19937 random(1);
        std::vector<std::string> made;
        made.reserve(lineCount);
        for (std::int64_t i = 0; i < lineCount; ++i) {
            std::string line(4 * (random() % 4), ' ');
            line += "let value" + std::to_string(i) + " = compute(";
            line.append(random() % 50, 'x');
            line += ")\n";
            made.push_back(std::move(line));
        }
        return made;
    }();
    return lines;
}

// About as many lines inserted as deleted, so every modification finds a document of nearly the same size.
const std::vector<Modification>& modifications() {
    static const std::vector<Modification> list = [] {
        std::mt19937 random(2);
        std::vector<Modification> made;
        made.reserve(modificationCount);
        std::int64_t count = lineCount;
        for (int i = 0; i < modificationCount; ++i) {
            const auto line = static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(count - 4));
            switch (i % 4) {
            case 0:
                made.push_back(Modification::inserted(line, {"    inserted(line)\n", "    another(line)\n"}));
                count += 2;
                break;
            case 1:
                made.push_back(Modification::deleted(line, line + 1));
                count -= 2;
                break;
            case 2:
                made.push_back(Modification::deletedSelection(CursorRange({line, 4}, {line, 12})));
                break;
            default:
                made.push_back(Modification::deletedSelection(CursorRange({line, 8}, {line + 1, 6})));
                count -= 1;
                break;
            }
        }
        return made;
    }();
    return list;
}

void BM_ApplyModifications_Baseline(benchmark::State& state) {
    const std::vector<std::string>& lines = document();
    for (auto _ : state) {
        std::vector<std::string> copy = lines;
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_ApplyModifications_Baseline)->Name("ApplyModifications/BaselineCopy")->Unit(benchmark::kMillisecond);

void BM_ApplyModifications_Applying(benchmark::State& state) {
    const std::vector<std::string>& lines = document();
    const std::vector<Modification>& list = modifications();
    for (auto _ : state) {
        std::vector<std::string> updated = suggestionbasic::applying(lines, list);
        benchmark::DoNotOptimize(updated.data());
    }
    state.SetItemsProcessed(state.iterations() * modificationCount);
}
BENCHMARK(BM_ApplyModifications_Applying)->Name("ApplyModifications/Applying")->Unit(benchmark::kMillisecond);

void BM_ApplyFewModifications_Applying(benchmark::State& state) {
    const std::vector<std::string>& lines = document();
    const std::vector<Modification> list(modifications().begin(), modifications().begin() + 4);
    for (auto _ : state) {
        std::vector<std::string> updated = suggestionbasic::applying(lines, list);
        benchmark::DoNotOptimize(updated.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
}
BENCHMARK(BM_ApplyModifications_Baseline)->Name("ApplyFourModifications/BaselineCopy")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyFewModifications_Applying)->Name("ApplyFourModifications/Applying")->Unit(benchmark::kMillisecond);

const platform::PropertyListArray& objectDocument() {
    static const platform::PropertyListArray objects(document().begin(), document().end());
    return objects;
}

void BM_ApplyModificationsToObjects_Baseline(benchmark::State& state) {
    const platform::PropertyListArray& objects = objectDocument();
    for (auto _ : state) {
        platform::PropertyListArray copy = objects;
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_ApplyModificationsToObjects_Baseline)
    ->Name("ApplyModificationsToObjects/BaselineCopy")
    ->Unit(benchmark::kMillisecond);

void BM_ApplyModificationsToObjects_Apply(benchmark::State& state) {
    const platform::PropertyListArray& objects = objectDocument();
    const std::vector<Modification>& list = modifications();
    for (auto _ : state) {
        platform::PropertyListArray copy = objects;
        suggestionbasic::apply(copy, list);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * modificationCount);
}
BENCHMARK(BM_ApplyModificationsToObjects_Apply)
    ->Name("ApplyModificationsToObjects/CopyAndApply")
    ->Unit(benchmark::kMillisecond);

// glibc hands a freed top of the heap back to the system, and the next copy of the document then pays a page fault
// per page, which on a VM costs several times the copy itself and made each figure depend on the benchmarks run
// before it. So the heap is grown once to more than any benchmark holds at a time, a block is left at its top for
// the life of the program, and the memory below it stays with the process.
void settleHeap() {
    std::vector<std::vector<std::string>> copies(4, document());
    std::vector<platform::PropertyListArray> objectCopies(2, objectDocument());
    // Under the size that glibc serves by mmap and above any block freed so far, so it comes from the top.
    static const std::vector<char> pin(100 * 1024);
    benchmark::DoNotOptimize(pin.data());
}

} // namespace

int main(int argc, char** argv) {
    settleHeap();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
