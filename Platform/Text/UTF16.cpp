/*
 * Counts UTF-16 units of UTF-8 text by decoding scalars in place. ASCII bytes count one unit,
 * scalars above U+FFFF count two, and every other scalar counts one.
 */
#include "Platform/Text/UTF16.hpp"

#include "Platform/Text/ClusterScan.hpp"

namespace platform::text {

namespace {

std::size_t unitsOf(char32_t scalar) noexcept {
    return scalar > 0xFFFF ? 2 : 1;
}

} // namespace

std::size_t utf16Count(std::string_view text) noexcept {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        // The ASCII run from i adds one unit per byte.
        const std::size_t asciiEnd = detail::firstNonASCII(text, i);
        units += asciiEnd - i;
        i = asciiEnd;
        // Decode only the non-ASCII stretch, then return to the word-at-a-time scan.
        while (i < text.size() && !detail::isASCIIByte(text[i])) {
            const detail::Scalar scalar = detail::decodeScalar(text, i);
            units += unitsOf(scalar.value);
            i += scalar.length;
        }
    }
    return units;
}

std::size_t byteOffsetOfUTF16Offset(std::string_view text, std::size_t utf16Offset) noexcept {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size() && units < utf16Offset) {
        if (detail::isASCIIByte(text[i])) {
            ++units;
            ++i;
            continue;
        }
        const detail::Scalar scalar = detail::decodeScalar(text, i);
        units += unitsOf(scalar.value);
        // Stops before a scalar that would overshoot: for "a😀b" and offset 2, the emoji lifts
        // units to 3, so the result is 1, the emoji's start.
        if (units > utf16Offset) {
            break;
        }
        i += scalar.length;
    }
    return i;
}

} // namespace platform::text
