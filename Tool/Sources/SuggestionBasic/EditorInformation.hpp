#pragma once
#include "Platform/Foundation/URL.hpp"
#include "SuggestionBasic/CodeLanguage.hpp"
#include "SuggestionBasic/CursorRange.hpp"
#include "SuggestionBasic/LineAnnotation.hpp"
#include "SuggestionBasic/SourceEditorContent.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace suggestionbasic {

// The snapshot of the editor that the product's services work from, and the operations that cut the text of a range
// out of a document's lines. An immutable value once made; usable on any thread.
//
// Lines carry their own line endings and are joined with no separator. Columns (Position::character) count UTF-16
// code units, as the editor does. Every operation answers for every input: lines outside the document are limited
// to it, columns outside a line are limited to it, a negative column counts as 0, and a range whose end comes before
// its start extracts nothing.
class EditorInformation {
public:
    using SourceEditorContent = suggestionbasic::SourceEditorContent;
    using LineAnnotation = suggestionbasic::LineAnnotation;

    // The text of a range and the whole lines it touches.
    struct ExtractedCode {
        std::string code;
        std::vector<std::string> lines;
    };

    EditorInformation(std::optional<SourceEditorContent> editorContent, std::string selectedContent,
                      std::vector<std::string> selectedLines, platform::URL documentURL, platform::URL workspaceURL,
                      platform::URL projectRootURL, std::string relativePath, CodeLanguage language);

    // Absent when the editor offered no content.
    const std::optional<SourceEditorContent>& editorContent() const noexcept { return editorContent_; }
    const std::string& selectedContent() const noexcept { return selectedContent_; }
    const std::vector<std::string>& selectedLines() const noexcept { return selectedLines_; }
    const platform::URL& documentURL() const noexcept { return documentURL_; }
    const platform::URL& workspaceURL() const noexcept { return workspaceURL_; }
    const platform::URL& projectRootURL() const noexcept { return projectRootURL_; }
    const std::string& relativePath() const noexcept { return relativePath_; }
    const CodeLanguage& language() const noexcept { return language_; }

    // The whole lines from range.start.line to range.end.line, both limited to the document; empty for an empty
    // document or an end line before the start line. Columns play no part.
    static std::vector<std::string> lines(std::span<const std::string> lines, const CursorRange& range);

    // The text between the range's two positions and the uncut lines it touches; with ignoreColumns the text is
    // those whole lines. A column past its line's end reaches the end of the line. A column that falls inside a
    // character made of two UTF-16 units leaves that character out: a range never takes half a character.
    static ExtractedCode code(std::span<const std::string> lines, const CursorRange& range, bool ignoreColumns);

    // The text of the range in this snapshot's document, columns honoured; "" when there is no editor content.
    std::string code(const CursorRange& range) const;

private:
    std::optional<SourceEditorContent> editorContent_;
    std::string selectedContent_;
    std::vector<std::string> selectedLines_;
    platform::URL documentURL_;
    platform::URL workspaceURL_;
    platform::URL projectRootURL_;
    std::string relativePath_;
    CodeLanguage language_;
};

} // namespace suggestionbasic
