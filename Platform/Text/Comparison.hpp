#pragma once
// Comparing UTF-8 texts as Unicode text: canonically equivalent texts are equal (a precomposed letter equals its base
// letter followed by the combining mark), and prefixes, suffixes and occurrences are whole characters (extended
// grapheme clusters) compared one by one. So CR LF neither begins with CR nor contains LF, and "e" is not a prefix
// of "e" followed by a combining accent. Ill-formed bytes compare as themselves: two different ill-formed texts are
// never equal. Pure functions, safe on any thread; ASCII text never reaches ICU.
#include "Platform/Text/TextRange.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

bool canonicallyEquivalent(std::string_view a, std::string_view b);
// The text in Normalization Form C, in which canonically equivalent texts are equal byte for byte: what a hash of a
// text that compares by canonical equivalence must be taken over. ASCII text comes back unchanged without ICU.
std::string precomposedStringWithCanonicalMapping(std::string_view text);

// An empty prefix, suffix or needle is always found (at the start, at the end, at offset 0).
bool hasPrefix(std::string_view text, std::string_view prefix);
bool hasSuffix(std::string_view text, std::string_view suffix);
bool contains(std::string_view text, std::string_view needle);

// The UTF-8 byte range of the first or last occurrence of the needle's characters among the text's characters.
std::optional<TextRange> find(std::string_view text, std::string_view needle);
std::optional<TextRange> findLast(std::string_view text, std::string_view needle);

} // namespace platform::text
