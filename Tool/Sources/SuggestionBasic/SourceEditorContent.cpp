/*
 * Builds the editor's content value and reads the lines of its first selection back as one text.
 * The constructor turns each annotation text into a record through lineAnnotation, keeping their
 * order. selectedContent picks whole lines by index and joins them.
 */
#include "SuggestionBasic/SourceEditorContent.hpp"

#include "SuggestionBasic/LineAnnotationParser.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace suggestionbasic {

SourceEditorContent::SourceEditorContent(std::string content, std::vector<std::string> lines,
                                         std::vector<CursorRange> selections, Position cursorPosition,
                                         std::int64_t cursorOffset, const std::vector<std::string>& lineAnnotations)
    : content(std::move(content)), lines(std::move(lines)), selections(std::move(selections)),
      cursorPosition(cursorPosition), cursorOffset(cursorOffset) {
    // The parameter shadows the member, so the member is reached through this. Reserving once
    // keeps one record per text from regrowing the vector.
    this->lineAnnotations.reserve(lineAnnotations.size());
    for (const std::string& text : lineAnnotations) {
        this->lineAnnotations.push_back(lineAnnotation(text));
    }
}

std::string SourceEditorContent::selectedContent() const {
    if (selections.empty() || lines.empty()) {
        return {};
    }
    const CursorRange& selection = selections.front();
    const auto last = static_cast<std::int64_t>(lines.size()) - 1;
    const std::int64_t first = std::clamp<std::int64_t>(selection.start.line, 0, last);
    const std::int64_t final = std::clamp<std::int64_t>(selection.end.line, first, last);
    // The sizes are summed first so the result is reserved once. Because lines keep their own
    // endings, plain concatenation rebuilds that stretch of text.
    std::size_t size = 0;
    for (std::int64_t index = first; index <= final; ++index) {
        size += lines[static_cast<std::size_t>(index)].size();
    }
    std::string text;
    text.reserve(size);
    for (std::int64_t index = first; index <= final; ++index) {
        text += lines[static_cast<std::size_t>(index)];
    }
    return text;
}

} // namespace suggestionbasic
