#pragma once
// Moving between a document's text and its lines: finding the text's own line ending, cutting the text at it (or at
// every line break), cutting it into lines that keep a line ending, and two small adjustments of leading line breaks.
// Pure functions on UTF-8 text, safe on any thread.
//
// Characters are user-perceived characters, so CR LF is one character that equals neither LF nor CR: cutting at LF
// never splits a CR LF pair. A line break is a character whose first scalar is LF, VT, FF, CR, NEL (U+0085), LS
// (U+2028) or PS (U+2029). Ill-formed UTF-8 is never a line break and never fails.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace suggestionbasic {

// The text's last character when that is a line break (LF, CR LF, CR, VT, FF, NEL, LS or PS), else LF. The view
// points to static storage, never into the text, so it outlives any argument.
std::string_view lineEnding(std::string_view text);

// The pieces of the text between its separators, in order, as views into the text (which must outlive them). With
// `fast` only characters equal to the text's lineEnding separate, otherwise every line break does. Separators belong
// to no piece. Empty pieces are left out when `omittingEmptySubsequences`; otherwise n separators give n + 1 pieces
// (the empty text gives one empty piece).
std::vector<std::string_view> splitByNewLine(std::string_view text, bool omittingEmptySubsequences, bool fast);

// The text cut at its own lineEnding, empty pieces kept, each piece but the last followed by `proposedLineEnding`
// (the text's own ending when absent); the last piece gets it too when `appendLineBreakToLastLine`.
std::vector<std::string> breakLines(std::string_view text, std::optional<std::string_view> proposedLineEnding,
                                    bool appendLineBreakToLastLine);

// The text without every LF and CR LF at its start; a lone CR or any other character stops the removal.
std::string trimLeadingNewlines(std::string_view text);

// " " followed by the whole text when it starts with LF or CR LF; any other text unchanged.
std::string moveLeadingNewlineToEnd(std::string_view text);

} // namespace suggestionbasic
