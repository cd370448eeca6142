#pragma once
// Unicode properties of one character (an extended grapheme cluster, as `characters()` hands them out), with the
// meanings the shared modules rely on: a character is a letter, number, whitespace or line break by its first scalar;
// it is uppercase when it is a single scalar with the Uppercase property, or when uppercasing leaves it unchanged
// and it is cased (so "E" followed by a combining accent is uppercase, "1" and "ß" are not). The empty text has none
// of these properties; an ill-formed byte reads as U+FFFD. Pure functions, safe on any thread.
#include <optional>
#include <string_view>

namespace platform::text {

// The first Unicode scalar of the text; U+FFFD when the text begins with ill-formed UTF-8.
std::optional<char32_t> firstScalar(std::string_view text) noexcept;

// The first scalar has the Alphabetic property.
bool isLetter(std::string_view character) noexcept;
// The first scalar has a numeric type (decimal, digit or numeric: "7", "²", "½", "Ⅻ").
bool isNumber(std::string_view character) noexcept;
bool isUppercase(std::string_view character);
// The first scalar has the White_Space property (blanks and line breaks alike).
bool isWhitespace(std::string_view character) noexcept;
// The first scalar is U+000A to U+000D, U+0085, U+2028 or U+2029; CR LF is one such character.
bool isNewline(std::string_view character) noexcept;

} // namespace platform::text
