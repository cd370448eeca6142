#pragma once
// Finding names in source text by their shape, for heuristics that read code without parsing it.
#include "Platform/Text/Regex.hpp"
#include "Platform/Text/SegmentedText.hpp"

#include <optional>

namespace platform::text {

// The last ASCII identifier of the text (a letter or "_" where a word begins, then letters, digits and "_") that "("
// follows, after any blanks and line breaks: exactly the last match of the pattern
// \b[a-zA-Z_][a-zA-Z0-9_]*(?=\s*\() over the whole text, with its byte and character range.
//
// Such matches never overlap, and each is the run of identifier bytes that ends before some "(" (past blanks), so
// only those runs are searched, from the last "(" back until one holds a match: on most texts a search of the end of
// the text alone, where a search of the whole text costs ICU's price for every byte. Safe on any thread.
std::optional<RegexGroup> lastIdentifierBeforeParenthesis(const SegmentedText& text);

} // namespace platform::text
