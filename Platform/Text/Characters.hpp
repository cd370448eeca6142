#pragma once
// Characters of UTF-8 text. A character is a user-perceived character: an extended grapheme cluster as ICU's root
// character break iterator finds it, so CR LF is one character, a base letter with its combining marks is one, a
// flag of two regional indicators is one and an emoji joined with ZWJ and skin tones is one.
//
// Counts and offsets here are in characters unless a name says bytes; every offset argument is clamped to the text.
// The returned views point into the text given. Ill-formed UTF-8 never fails: each maximal ill-formed subsequence
// reads as one U+FFFD, which is a character of its own unless a combining mark follows it (as it would follow any
// letter). Pure functions, safe on any thread; ASCII text never reaches ICU.
#include <cstddef>
#include <string_view>
#include <vector>

namespace platform::text {

bool isASCII(std::string_view text) noexcept;

std::size_t characterCount(std::string_view text);

// The byte offset at which the character with index n begins; text.size() when n is at or past the end.
std::size_t byteOffsetOfCharacter(std::string_view text, std::size_t characterIndex);

// The number of whole characters before the byte offset; an offset inside a character counts from that
// character's start.
std::size_t characterOffsetOfByte(std::string_view text, std::size_t byteOffset);

std::vector<std::string_view> characters(std::string_view text);

// The first or last n characters (the whole text when it is shorter), and the text without them.
std::string_view prefixCharacters(std::string_view text, std::size_t count);
std::string_view suffixCharacters(std::string_view text, std::size_t count);
std::string_view dropFirstCharacters(std::string_view text, std::size_t count);
std::string_view dropLastCharacters(std::string_view text, std::size_t count);

// The first or last character; empty for the empty text.
std::string_view firstCharacter(std::string_view text);
std::string_view lastCharacter(std::string_view text);

} // namespace platform::text
