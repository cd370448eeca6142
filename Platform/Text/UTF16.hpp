#pragma once
// UTF-16 measures of UTF-8 text, for the places where editor columns count UTF-16 code units. Computed from the
// UTF-8 bytes directly, without a converted copy. Each maximal ill-formed UTF-8 subsequence counts as one unit (the
// U+FFFD it would become). Pure functions, safe on any thread.
#include <cstddef>
#include <string_view>

namespace platform::text {

std::size_t utf16Count(std::string_view text) noexcept;

// The byte offset at which the first `utf16Offset` units of the text end, clamped to the text's size. An offset that
// falls between the two units of a surrogate pair gives the start of that scalar: the half scalar is left out.
std::size_t byteOffsetOfUTF16Offset(std::string_view text, std::size_t utf16Offset) noexcept;

} // namespace platform::text
