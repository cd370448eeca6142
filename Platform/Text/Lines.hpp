#pragma once
// Cutting a UTF-8 text into lines that keep their line breaks, so callers can split at some breaks and keep others.
//
// A line break is a character whose first scalar is LF, VT, FF, CR, NEL (U+0085), LS (U+2028) or PS (U+2029); CR
// followed by LF is one line break. Each of these is always a character of its own (no mark ever joins one), so the
// cut is made on bytes without ICU and agrees with the text's characters. A value of this file is a pair of views
// into the caller's text.
#include <string_view>
#include <vector>

namespace platform::text {

struct Line {
    std::string_view content;   // the line without its break
    std::string_view lineBreak; // empty only on a last line that ends without one
};

// The lines of a text in order; their contents and breaks, put back together, are the whole text. A text that ends
// with a line break has no empty line after it, and the empty text has no lines.
std::vector<Line> splitLines(std::string_view text);

} // namespace platform::text
