#pragma once
#include "Platform/Foundation/TraceSink.hpp"
#include "SuggestionBasic/Position.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::text {
class SegmentedText;
}

namespace suggestionbasic {

// The analyzer traces to the platform's sink, named here as its callers have always named it.
using platform::TraceSink;

// Decides whether an inline suggestion should be skipped at the cursor, from the text of the document's lines alone:
// fixed textual heuristics for brace-style source code, with no parser and no language setting. Every decision is
// traced, line by line, to a TraceSink (standard output unless the caller passes another); the traces are what people
// read to see why a suggestion did not appear, so their wording and order are fixed.
//
// Nobody owns an analyzer: it has no fields and keeps nothing between calls, so every member may run on any thread
// at the same time; traces of concurrent calls come out whole but interleaved line by line.
//
// Columns count characters (extended grapheme clusters; CR LF is one), never bytes or UTF-16 units. Lines are taken
// as the editor gives them, each normally ending with its line break.
class CursorContextAnalyzer {
public:
    // True when no suggestion should be offered at the cursor. Never fails: a cursor outside the lines or with a
    // negative column is a skip; a column past the end of its line is read as the line's end.
    static bool shouldSkipSuggestionAtCursor(const Position& cursorPosition, std::span<const std::string> lines);
    static bool shouldSkipSuggestionAtCursor(const Position& cursorPosition, std::span<const std::string> lines,
                                             TraceSink& sink);

private:
    // The cursor line is cut into characters once per call, and every check cuts and searches that one segmentation:
    // a long line that is not ASCII would otherwise be segmented and normalised again by each of them.
    using SegmentedText = platform::text::SegmentedText;

    // Checks on the cursor line, with the column already limited to the line's length.
    static bool matchesSpecificPatterns(const SegmentedText& line, std::size_t column, TraceSink& sink);
    static bool isCursorInMiddleOfCodeLine(const SegmentedText& line, std::size_t column, TraceSink& sink);

    // Checks over the whole document, with the column as the caller gave it (at least 0, possibly past the line).
    static bool isCursorInsideCodeBlock(std::span<const std::string> lines, std::size_t lineIndex,
                                        std::int64_t character, const SegmentedText& cursorLine, TraceSink& sink);
    static bool hasUnmatchedOpenBraces(std::span<const std::string> lines, std::size_t lineIndex,
                                       const SegmentedText& cursorLinePrefix);
    static bool isFunctionStartLine(const SegmentedText& trimmed);

    // Helpers of matchesSpecificPatterns.
    struct TypeDeclarationKeyword {
        std::string_view keyword;
        // Character offsets of the keyword's last match, the blanks after it included.
        std::size_t start = 0;
        std::size_t end = 0;
    };
    static bool hasUnclosedBrackets(const SegmentedText& text);
    static std::optional<TypeDeclarationKeyword> lastTypeDeclarationKeyword(const SegmentedText& text);
    static bool containsTypeName(const SegmentedText& text);
    static bool isInsideArgumentList(const SegmentedText& before, const SegmentedText& after);
};

} // namespace suggestionbasic
