#include "SuggestionBasic/StringLineHelpers.hpp"

#include "Platform/Text/Lines.hpp"

#include <array>

// Every line break is a character of its own (no mark joins one, and CR joins only the LF right after it), none has
// a canonical equivalent but itself, and their lead bytes never occur inside another scalar. So comparing line
// breaks as characters is comparing their bytes, and all of this works on bytes without the cost of the grapheme
// cluster segmentation.

namespace suggestionbasic {

namespace {

constexpr std::string_view lf = "\n";
constexpr std::string_view crlf = "\r\n";
constexpr std::string_view cr = "\r";

// Longest first, so that CR LF is found before the LF it ends with.
constexpr std::array<std::string_view, 8> lineBreaks = {
    "\u2028", "\u2029", crlf, "\u0085", lf, cr, "\v", "\f",
};

bool startsWithNewline(std::string_view text) noexcept {
    return text.starts_with(lf) || text.starts_with(crlf);
}

void appendPiece(std::vector<std::string_view>& pieces, std::string_view piece, bool omittingEmptySubsequences) {
    if (!piece.empty() || !omittingEmptySubsequences) {
        pieces.push_back(piece);
    }
}

// Cuts at the characters equal to `ending`, found by byte search: an LF found right after a CR and a CR found right
// before an LF are halves of a CR LF character, not the character searched for.
std::vector<std::string_view> splitAtEnding(std::string_view text, std::string_view ending,
                                            bool omittingEmptySubsequences) {
    std::vector<std::string_view> pieces;
    std::size_t pieceStart = 0;
    std::size_t from = 0;
    for (std::size_t at = text.find(ending); at != std::string_view::npos; at = text.find(ending, from)) {
        const bool halfOfPair = (ending == lf && at > 0 && text[at - 1] == '\r') ||
                                (ending == cr && at + 1 < text.size() && text[at + 1] == '\n');
        if (halfOfPair) {
            from = at + 1;
            continue;
        }
        appendPiece(pieces, text.substr(pieceStart, at - pieceStart), omittingEmptySubsequences);
        pieceStart = from = at + ending.size();
    }
    appendPiece(pieces, text.substr(pieceStart), omittingEmptySubsequences);
    return pieces;
}

std::vector<std::string_view> splitAtEveryLineBreak(std::string_view text, bool omittingEmptySubsequences) {
    std::vector<std::string_view> pieces;
    const std::vector<platform::text::Line> lines = platform::text::splitLines(text);
    pieces.reserve(lines.size() + 1);
    for (const platform::text::Line& line : lines) {
        appendPiece(pieces, line.content, omittingEmptySubsequences);
    }
    // splitLines gives no line after a final break (nor for the empty text), but that break still ends a piece.
    if (lines.empty() || !lines.back().lineBreak.empty()) {
        appendPiece(pieces, text.substr(text.size()), omittingEmptySubsequences);
    }
    return pieces;
}

} // namespace

std::string_view lineEnding(std::string_view text) {
    for (std::string_view lineBreak : lineBreaks) {
        if (text.ends_with(lineBreak)) {
            return lineBreak;
        }
    }
    return lf;
}

std::vector<std::string_view> splitByNewLine(std::string_view text, bool omittingEmptySubsequences, bool fast) {
    if (fast) {
        return splitAtEnding(text, lineEnding(text), omittingEmptySubsequences);
    }
    return splitAtEveryLineBreak(text, omittingEmptySubsequences);
}

std::vector<std::string> breakLines(std::string_view text, std::optional<std::string_view> proposedLineEnding,
                                    bool appendLineBreakToLastLine) {
    const std::string_view ending = proposedLineEnding.value_or(lineEnding(text));
    const std::vector<std::string_view> pieces = splitAtEnding(text, lineEnding(text), false);
    std::vector<std::string> lines;
    lines.reserve(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string& line = lines.emplace_back();
        const bool withEnding = i + 1 < pieces.size() || appendLineBreakToLastLine;
        line.reserve(pieces[i].size() + (withEnding ? ending.size() : 0));
        line.append(pieces[i]);
        if (withEnding) {
            line.append(ending);
        }
    }
    return lines;
}

std::string trimLeadingNewlines(std::string_view text) {
    while (startsWithNewline(text)) {
        text.remove_prefix(text.starts_with(lf) ? lf.size() : crlf.size());
    }
    return std::string(text);
}

std::string moveLeadingNewlineToEnd(std::string_view text) {
    if (!startsWithNewline(text)) {
        return std::string(text);
    }
    std::string moved;
    moved.reserve(text.size() + 1);
    moved.push_back(' ');
    moved.append(text);
    return moved;
}

} // namespace suggestionbasic
