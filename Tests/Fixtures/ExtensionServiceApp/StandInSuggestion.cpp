/*
 * Builds the one suggestion: a comment line inserted before the cursor's line and applied to the
 * lines, with the cursor placed at the end of the inserted text. The cursor line is clamped to [0,
 * lineCount], so a cursor past the end appends the line and a negative one inserts it at the top.
 */
#include "StandInSuggestion.hpp"

#include "Platform/Text/UTF16.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

namespace extensionservice {

using suggestionbasic::CursorRange;
using suggestionbasic::Modification;
using suggestionbasic::Position;

xpcshared::UpdatedContent standInSuggestion(const xpcshared::EditorContent& editorContent, std::string_view label) {
    const auto& lines = editorContent.lines;
    const auto lineCount = static_cast<std::int64_t>(lines.size());
    const std::int64_t index = std::clamp<std::int64_t>(editorContent.cursorPosition.line, 0, lineCount);

    std::string indentation;
    if (index < lineCount) {
        const std::string& cursorLine = lines[static_cast<std::size_t>(index)];
        // On an all-blank line, find_first_not_of gives npos and substr keeps the whole line as
        // indentation.
        indentation = cursorLine.substr(0, cursorLine.find_first_not_of(" \t"));
    }
    const std::string text = indentation + "// stand-in suggestion (" + std::string(label) + ")";
    const auto modifications = std::vector<Modification>{Modification::inserted(index, {text + "\n"})};

    std::string content;
    // The lines are joined with nothing between them; the inserted text brings its own "\n".
    for (const std::string& line : suggestionbasic::applying(lines, modifications)) {
        content += line;
    }
    // The inserted line now sits at index, and the column counts UTF-16 units. For example, two
    // spaces of indentation and label "x" give column 28.
    const Position end{index, static_cast<std::int64_t>(platform::text::utf16Count(text))};
    return {std::move(content), CursorRange(end, end), modifications};
}

} // namespace extensionservice
