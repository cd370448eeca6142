#include "SuggestionBasic/EditorInformation.hpp"

#include "Platform/Text/UTF16.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace suggestionbasic {

namespace {

struct LineSpan {
    std::size_t first;
    std::size_t last; // inclusive
};

// The document lines a range touches, both ends limited to the document; nothing for an empty document or an end
// line before the start line.
std::optional<LineSpan> touchedLines(std::size_t lineCount, const CursorRange& range) {
    if (lineCount == 0 || range.end.line < range.start.line) {
        return std::nullopt;
    }
    const auto last = static_cast<std::int64_t>(lineCount) - 1;
    const std::int64_t first = std::clamp<std::int64_t>(range.start.line, 0, last);
    const std::int64_t final = std::clamp<std::int64_t>(range.end.line, first, last);
    return LineSpan{static_cast<std::size_t>(first), static_cast<std::size_t>(final)};
}

std::size_t unitsOf(std::int64_t column) {
    return column <= 0 ? 0 : static_cast<std::size_t>(column);
}

// Where the first `column` UTF-16 units of the line end, for the end of a range: a character that the column cuts in
// half is left out, so the cut falls before it.
std::size_t endByteOffset(std::string_view line, std::int64_t column) {
    return platform::text::byteOffsetOfUTF16Offset(line, unitsOf(column));
}

// The same for the start of a range: a character that the column cuts in half is left out here too, so the cut falls
// after it. The platform gives the offset before such a character; one more unit reaches past it.
std::size_t startByteOffset(std::string_view line, std::int64_t column) {
    const std::size_t units = unitsOf(column);
    const std::size_t offset = platform::text::byteOffsetOfUTF16Offset(line, units);
    if (offset >= line.size() || platform::text::utf16Count(line.substr(0, offset)) == units) {
        return offset;
    }
    return platform::text::byteOffsetOfUTF16Offset(line, units + 1);
}

} // namespace

EditorInformation::EditorInformation(std::optional<SourceEditorContent> editorContent, std::string selectedContent,
                                     std::vector<std::string> selectedLines, platform::URL documentURL,
                                     platform::URL workspaceURL, platform::URL projectRootURL, std::string relativePath,
                                     CodeLanguage language)
    : editorContent_(std::move(editorContent)), selectedContent_(std::move(selectedContent)),
      selectedLines_(std::move(selectedLines)), documentURL_(std::move(documentURL)),
      workspaceURL_(std::move(workspaceURL)), projectRootURL_(std::move(projectRootURL)),
      relativePath_(std::move(relativePath)), language_(std::move(language)) {}

std::vector<std::string> EditorInformation::lines(std::span<const std::string> lines, const CursorRange& range) {
    const std::optional<LineSpan> span = touchedLines(lines.size(), range);
    if (!span) {
        return {};
    }
    return {lines.begin() + static_cast<std::ptrdiff_t>(span->first),
            lines.begin() + static_cast<std::ptrdiff_t>(span->last) + 1};
}

EditorInformation::ExtractedCode EditorInformation::code(std::span<const std::string> lines, const CursorRange& range,
                                                         bool ignoreColumns) {
    if (range.end < range.start) {
        return {};
    }
    const std::optional<LineSpan> span = touchedLines(lines.size(), range);
    if (!span) {
        return {};
    }
    const std::span<const std::string> touched = lines.subspan(span->first, span->last - span->first + 1);

    // The text is cut from views of the lines, so only the result is copied, once.
    std::string_view firstLine = touched.front();
    std::string_view lastLine = touched.back();
    if (!ignoreColumns) {
        lastLine = lastLine.substr(0, endByteOffset(lastLine, range.end.character));
        if (touched.size() == 1) {
            firstLine = lastLine;
        }
        firstLine.remove_prefix(startByteOffset(firstLine, range.start.character));
        if (touched.size() == 1) {
            lastLine = firstLine;
        }
    }

    std::string code;
    if (touched.size() == 1) {
        code.assign(firstLine);
    } else {
        std::size_t size = firstLine.size() + lastLine.size();
        for (std::size_t index = 1; index + 1 < touched.size(); ++index) {
            size += touched[index].size();
        }
        code.reserve(size);
        code.append(firstLine);
        for (std::size_t index = 1; index + 1 < touched.size(); ++index) {
            code.append(touched[index]);
        }
        code.append(lastLine);
    }
    return {std::move(code), std::vector<std::string>(touched.begin(), touched.end())};
}

std::string EditorInformation::code(const CursorRange& range) const {
    if (!editorContent_) {
        return {};
    }
    return code(editorContent_->lines, range, false).code;
}

} // namespace suggestionbasic
