// Feeds arbitrary lists of line modifications, as the extension service sends them, to the three ways of applying
// them: to an array of strings in place, to a copy of it, and to an array of platform objects that may hold elements
// other than strings. Indices, bounds and character offsets are anything a peer could write: inside the lines, just
// outside, negative, and the 64-bit extremes; lines are arbitrary bytes, invalid UTF-8 and CR LF included.
//
// Checks that nothing throws or reads out of bounds, that each result equals the one a plain step-by-step model of
// the documented clamping gives (so the line count after each step is the count before, minus the lines a step
// removes, plus the lines it inserts), that the copy equals the in-place result and leaves its source untouched, and
// that a long document, which is edited in chunks, ends exactly as the model's single array does.
//
// Input (read through FuzzedDataProvider): whether the document is short, of the input's own lines, or long and
// generated (long enough to be chunked); which of the first eight elements of the object array are not strings; then
// modifications until the bytes run out.
#include "Fuzz/Text/FuzzedIndex.hpp"
#include "SuggestionBasic/Modification.hpp"

#include "Platform/Text/Characters.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using platform::PropertyListArray;
using platform::PropertyListValue;
using suggestionbasic::CursorRange;
using suggestionbasic::Modification;
using Lines = std::vector<std::string>;
using fuzz::fuzzedIndex;
using fuzz::require;

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// Enough lines and modifications that the long document is applied in chunks. The model edits its one array, so a
// long document gets fewer modifications to keep runs fast; a bulk insertion is long enough to make a chunk split.
constexpr std::size_t longDocumentLines = 2100;
constexpr std::size_t maximumModifications = 96;
constexpr std::size_t maximumModificationsOfLongDocument = 16;
constexpr std::size_t maximumBulkLines = 1100;

Modification modification(FuzzedDataProvider& input, std::size_t count) {
    switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0: {
        const std::int64_t lower = fuzzedIndex(input, count);
        return Modification::deleted(lower, input.ConsumeBool() ? fuzzedIndex(input, count) : lower);
    }
    case 1: {
        const std::int64_t at = fuzzedIndex(input, count);
        Lines lines;
        if (count >= longDocumentLines / 2 && input.ConsumeIntegralInRange(0, 7) == 0) {
            lines.resize(input.ConsumeIntegralInRange<std::size_t>(0, maximumBulkLines), "bulk\n");
        } else {
            lines.resize(input.ConsumeIntegralInRange<std::size_t>(0, 4));
            for (std::string& line : lines) {
                line = input.ConsumeRandomLengthString(24);
            }
        }
        return Modification::inserted(at, std::move(lines));
    }
    default: {
        const std::int64_t startLine = fuzzedIndex(input, count);
        const std::int64_t startCharacter = fuzzedIndex(input, 8);
        const std::int64_t endLine = input.ConsumeBool() ? startLine : fuzzedIndex(input, count);
        const std::int64_t endCharacter = fuzzedIndex(input, 8);
        return Modification::deletedSelection(CursorRange({startLine, startCharacter}, {endLine, endCharacter}));
    }
    }
}

// The model: each step on one plain array, every bound clamped as Modification.cpp documents.
std::size_t clamped(std::int64_t value, std::size_t count) {
    if (value <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(value) >= count ? count : static_cast<std::size_t>(value);
}

bool isLine(std::int64_t line, std::size_t count) {
    return line >= 0 && static_cast<std::uint64_t>(line) < count;
}

const std::string* textOf(const std::string& line) {
    return &line;
}
const std::string* textOf(const PropertyListValue& object) {
    return object.string();
}

template <class T> void eraseLines(std::vector<T>& lines, std::size_t from, std::size_t to) {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.begin() + static_cast<std::ptrdiff_t>(to));
}

template <class T> void modelStep(std::vector<T>& lines, const Modification& step, bool objects) {
    const std::size_t before = lines.size();
    std::size_t removed = 0;
    std::size_t added = 0;
    if (const auto* deleted = std::get_if<Modification::Deleted>(&step.value())) {
        if (!lines.empty() && deleted->lowerBound <= deleted->upperBound) {
            std::size_t from = 0;
            std::size_t to = 0;
            if (objects) {
                from = clamped(deleted->lowerBound, before - 1);
                to = clamped(deleted->upperBound, before - 1) + 1;
            } else {
                from = clamped(deleted->lowerBound, before);
                to = deleted->upperBound == int64Max ? before : clamped(deleted->upperBound + 1, before);
            }
            if (from < to) {
                eraseLines(lines, from, to);
                removed = to - from;
            }
        }
    } else if (const auto* inserted = std::get_if<Modification::Inserted>(&step.value())) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(clamped(inserted->index, before)),
                     inserted->lines.begin(), inserted->lines.end());
        added = inserted->lines.size();
    } else {
        const CursorRange& range = std::get<Modification::DeletedSelection>(step.value()).range;
        if (isLine(range.start.line, before) && isLine(range.end.line, before)) {
            const auto s = static_cast<std::size_t>(range.start.line);
            const auto e = static_cast<std::size_t>(range.end.line);
            const std::size_t sc = clamped(range.start.character, std::numeric_limits<std::size_t>::max());
            const std::size_t ec = clamped(range.end.character, std::numeric_limits<std::size_t>::max());
            const std::string* start = textOf(lines[s]);
            const std::string* end = textOf(lines[e]);
            if (start != nullptr && s == e) {
                const std::size_t from = platform::text::byteOffsetOfCharacter(*start, sc);
                const std::size_t to = platform::text::byteOffsetOfCharacter(*start, ec);
                if (from < to) {
                    lines[s] = T(std::string(*start).erase(from, to - from));
                }
            } else if (start != nullptr && end != nullptr) {
                lines[s] = T(std::string(platform::text::prefixCharacters(*start, sc)) +
                             std::string(platform::text::dropFirstCharacters(*end, ec)));
                // The end line goes, with the lines between the two when it lies after the start line.
                const std::size_t from = e > s ? s + 1 : e;
                eraseLines(lines, from, e + 1);
                removed = e + 1 - from;
            }
        }
    }
    require(lines.size() == before - removed + added);
}

template <class T> std::vector<T> model(std::vector<T> lines, const std::vector<Modification>& steps, bool objects) {
    for (const Modification& step : steps) {
        modelStep(lines, step, objects);
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Lines lines;
    const bool longDocument = input.ConsumeIntegralInRange(0, 7) == 5; // not 0, which runs of zeros would pick
    if (longDocument) {
        for (std::size_t i = 0; i < longDocumentLines; ++i) {
            lines.push_back("line " + std::to_string(i) + "\n");
        }
    } else {
        lines.resize(input.ConsumeIntegralInRange<std::size_t>(0, 12));
        for (std::string& line : lines) {
            line = input.ConsumeRandomLengthString(24);
        }
    }
    const auto notStrings = input.ConsumeIntegral<std::uint8_t>();
    PropertyListArray objects;
    objects.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i < 8 && (notStrings >> i & 1) != 0) {
            objects.emplace_back(static_cast<std::int64_t>(i));
        } else {
            objects.emplace_back(lines[i]);
        }
    }

    std::vector<Modification> steps;
    // Indices are drawn around the line count as it stands, so that they keep landing near the edges.
    Lines running = lines;
    const std::size_t stepLimit = longDocument ? maximumModificationsOfLongDocument : maximumModifications;
    while (input.remaining_bytes() > 0 && steps.size() < stepLimit) {
        steps.push_back(modification(input, running.size()));
        modelStep(running, steps.back(), false);
    }

    const Lines source = lines;
    const Lines copied = suggestionbasic::applying(source, steps);
    require(source == lines);
    suggestionbasic::apply(lines, steps);
    require(lines == copied);
    require(lines == running);

    const PropertyListArray objectSource = objects;
    suggestionbasic::apply(objects, steps);
    require(objects == model(objectSource, steps, true));
    return 0;
}
