#pragma once
#include "SuggestionBasic/CursorRange.hpp"
#include "SuggestionBasic/LineAnnotation.hpp"
#include "SuggestionBasic/Position.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace suggestionbasic {

// The open document as the editor shows it: its text and lines, selections, cursor and line annotations. A plain
// value inside an EditorInformation (which names it EditorInformation::SourceEditorContent); usable on any thread.
// Lines carry their own line endings and are joined with no separator.
struct SourceEditorContent {
    std::string content;
    std::vector<std::string> lines;
    // The first selection is the one that counts.
    std::vector<CursorRange> selections;
    Position cursorPosition;
    // As the editor reports it; carried for callers, read by nothing here.
    std::int64_t cursorOffset = 0;
    std::vector<LineAnnotation> lineAnnotations;

    // The annotations arrive as the editor's texts and are parsed here, one record per text in the same order; a
    // text that cannot be parsed is kept whole as a record's message rather than dropped.
    SourceEditorContent(std::string content, std::vector<std::string> lines, std::vector<CursorRange> selections,
                        Position cursorPosition, std::int64_t cursorOffset,
                        const std::vector<std::string>& lineAnnotations);

    // The whole lines touched by the first selection, columns ignored; "" without a selection or without lines.
    // Selection lines outside the document are limited to it, and an end line before the start line gives the start
    // line alone.
    std::string selectedContent() const;
};

} // namespace suggestionbasic
