#pragma once
#include <cstdint>
#include <string>

namespace suggestionbasic {

// One line annotation of the editor (a diagnostic shown beside a line), as lineAnnotation() reads it from the
// editor's text. A plain record that its holder owns; it has no equality or JSON form because it never travels or
// gets compared, it is only read. EditorInformation exposes it as EditorInformation::LineAnnotation.
struct LineAnnotation {
    // The annotation's kind, e.g. "warning"; empty when the text had not the expected shape.
    std::string type;
    // The line number exactly as the text wrote it (no shift between 0- and 1-based counting); 0 when the text had
    // not the expected shape.
    std::int64_t line = 0;
    // The text after the line number, trimmed; the whole untouched text when it had not the expected shape.
    std::string message;
};

} // namespace suggestionbasic
