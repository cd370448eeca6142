// Feeds an arbitrary document and cursor to the cursor context analyzer, as the editor reports them: the text is cut
// into lines that keep their breaks (at LF only, or at LF, CR LF and lone CR), may be repeated into long lines, and
// may hold invalid UTF-8; the cursor may lie anywhere, inside the lines, past a line's end, below 0 or at the 64-bit
// extremes.
//
// Checks that the analyzer never throws or reads out of bounds, and what it promises about its answer: a cursor
// outside the lines or with a negative column is a skip after the one out-of-bounds trace; any other cursor is first
// traced with its column limited to the line's length, and the answer agrees with the last trace (a skip trace, or
// the two allow traces). Every column at or past the end of the cursor line gives the same answer, since the text
// after the cursor is then empty whatever the column.
//
// The analyzer cuts and searches the cursor line through one segmentation of it; on lines of up to a few kilobytes
// the fuzzer checks that segmentation, and its slices at the cursor, against the character functions, which segment
// and compare each text afresh.
//
// Input (read through FuzzedDataProvider): the cursor line and column, how lines are cut, how often the text is
// repeated; the rest is the document.
#include "Fuzz/Text/FuzzedIndex.hpp"
#include "SuggestionBasic/CursorContextAnalyzer.hpp"

#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Comparison.hpp"
#include "Platform/Text/SegmentedText.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz::require;
using suggestionbasic::CursorContextAnalyzer;
using suggestionbasic::Position;

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// Repeating the text up to 64 times makes lines of a few hundred kilobytes from inputs of a few.
constexpr unsigned firstRepeatingChoice = 10;
constexpr unsigned lastRepeatChoice = 15;

// Keeps the traces of one call; the analyzer runs on this thread only.
class RecordingSink final : public platform::TraceSink {
public:
    void writeLine(std::string_view line) noexcept override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

// The editor's lines: each keeps the break that ends it.
std::vector<std::string> linesOf(std::string_view text, bool everyBreak) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool lf = text[at] == '\n';
        const bool loneCR = everyBreak && text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n');
        if (lf || loneCR) {
            lines.emplace_back(text.substr(begin, at + 1 - begin));
            begin = at + 1;
        }
    }
    if (begin < text.size()) {
        lines.emplace_back(text.substr(begin));
    }
    return lines;
}

// Longer lines would spend the fuzzer's time in the character functions' own repeated segmentation.
constexpr std::size_t longestComparedLine = 4096;

void requireAgreesWithCharacterFunctions(const platform::text::SegmentedText& segmented) {
    namespace text = platform::text;
    const std::string_view bytes = segmented.text();
    const std::size_t count = text::characterCount(bytes);
    require(segmented.characterCount() == count && segmented.codes().size() == count);
    for (std::size_t n = 0; n <= count; ++n) {
        require(segmented.byteOffsetOfCharacter(n) == text::byteOffsetOfCharacter(bytes, n));
    }
    for (const std::string_view needle : {"{", "(", ")", ":", "func ", "Int", "//", "K", "e\u0301", "\r\n"}) {
        require(segmented.find(needle) == text::find(bytes, needle));
        require(segmented.findLast(needle) == text::findLast(bytes, needle));
        require(segmented.hasPrefix(needle) == text::hasPrefix(bytes, needle));
        require(segmented.hasSuffix(needle) == text::hasSuffix(bytes, needle));
    }
}

void requireSegmentationAgrees(std::string_view line, std::uint64_t column, std::uint64_t cut) {
    if (line.size() > longestComparedLine) {
        return;
    }
    const platform::text::SegmentedText whole(line);
    requireAgreesWithCharacterFunctions(whole);
    const platform::text::SegmentedText before = whole.prefixCharacters(column);
    require(before.text() == platform::text::prefixCharacters(line, column));
    requireAgreesWithCharacterFunctions(before);
    requireAgreesWithCharacterFunctions(whole.dropFirstCharacters(column));
    // A cut at any byte, inside a character or not, as trimming makes.
    const std::size_t at = static_cast<std::size_t>(cut % (line.size() + 1));
    requireAgreesWithCharacterFunctions(whole.slice(at, line.size()));
    requireAgreesWithCharacterFunctions(before.slice(0, at));
}

bool analyze(const Position& cursor, const std::vector<std::string>& lines, RecordingSink& sink) {
    return CursorContextAnalyzer::shouldSkipSuggestionAtCursor(cursor, lines, sink);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool everyBreak = input.ConsumeBool();
    const unsigned repeatChoice = input.ConsumeIntegralInRange<unsigned>(0, lastRepeatChoice);
    const std::uint64_t cursorChoices = input.ConsumeIntegral<std::uint64_t>();
    const std::string piece = input.ConsumeRemainingBytesAsString();
    const std::size_t repeats =
        repeatChoice < firstRepeatingChoice ? 1 : std::size_t{2} << (repeatChoice - firstRepeatingChoice);
    std::string text;
    text.reserve(piece.size() * repeats);
    for (std::size_t i = 0; i < repeats; ++i) {
        text += piece;
    }
    const std::vector<std::string> lines = linesOf(text, everyBreak);

    FuzzedDataProvider cursorInput(reinterpret_cast<const std::uint8_t*>(&cursorChoices), sizeof cursorChoices);
    Position cursor;
    cursor.line = fuzz::fuzzedIndex(cursorInput, lines.size());
    const bool inLines = cursor.line >= 0 && static_cast<std::uint64_t>(cursor.line) < lines.size();
    const std::size_t length =
        inLines ? platform::text::characterCount(lines[static_cast<std::size_t>(cursor.line)]) : 0;
    cursor.character = fuzz::fuzzedIndex(cursorInput, length);

    RecordingSink sink;
    const bool skip = analyze(cursor, lines, sink);
    require(!sink.lines.empty());
    if (!inLines || cursor.character < 0) {
        require(skip && sink.lines.size() == 1 &&
                sink.lines.front() == "🚫 CursorContextAnalyzer: Skip - cursor out of bounds");
        return 0;
    }
    const std::string& line = lines[static_cast<std::size_t>(cursor.line)];
    const auto column = std::min<std::uint64_t>(length, static_cast<std::uint64_t>(cursor.character));
    requireSegmentationAgrees(line, column, cursorChoices);
    require(sink.lines.front() ==
            "🔍 CursorContextAnalyzer: Checking line '" + line + "' at position " + std::to_string(column));
    const std::string& last = sink.lines.back();
    if (skip) {
        require(last == "🚫 CursorContextAnalyzer: Skip - specific patterns" ||
                last == "🚫 CursorContextAnalyzer: Skip - in middle of code line" ||
                last == "🚫 CursorContextAnalyzer: Skip - inside code block");
    } else {
        require(sink.lines.size() >= 3 && last == "✅ CursorContextAnalyzer: Allow - passed all checks" &&
                sink.lines[sink.lines.size() - 2] == "✅ CursorContextAnalyzer: Not inside code block");
    }

    if (static_cast<std::uint64_t>(cursor.character) >= length) {
        const std::int64_t other = cursor.character == int64Max ? static_cast<std::int64_t>(length) : int64Max;
        RecordingSink otherSink;
        require(analyze(Position{cursor.line, other}, lines, otherSink) == skip);
    }
    return 0;
}
