/*
 * Holds the part of set membership that lies beyond ASCII, and the two scans that use it. Trimming
 * walks scalars inward from each end; splitting walks forward. Both ask CharacterSet::contains for
 * each decoded scalar and return views into the given text.
 */
#include "Platform/Text/CharacterSet.hpp"

#include "Platform/Text/ClusterScan.hpp"

#include <unicode/uchar.h>

namespace platform::text {

bool CharacterSet::containsBeyondASCII(char32_t scalar) const noexcept {
    const auto codePoint = static_cast<UChar32>(scalar);
    switch (kind_) {
    case Kind::whitespaces:
        // Beyond ASCII only Zs is included, so U+2028 (Zl) and U+2029 (Zp) are excluded, like the
        // ASCII line breaks.
        return u_charType(codePoint) == U_SPACE_SEPARATOR;
    case Kind::whitespacesAndNewlines:
        // The Z mask covers Zs, Zl and Zp. NEL is a control (Cc), so it is named on its own.
        return scalar == 0x85 || (U_GET_GC_MASK(codePoint) & U_GC_Z_MASK) != 0;
    case Kind::punctuationCharacters:
        return (U_GET_GC_MASK(codePoint) & U_GC_P_MASK) != 0;
    }
    return false;
}

std::string_view trimmingCharacters(std::string_view text, CharacterSet set) {
    // Texts are trimmed line by line over whole documents, nearly always at ASCII bytes, which are scalars of their
    // own: only the others are decoded.
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        detail::Scalar scalar{static_cast<unsigned char>(text[begin]), 1};
        if (!detail::isASCIIByte(text[begin])) {
            // Decoding is cut at `end`, so it never reads past the current end of the trimmed
            // text. An ill-formed byte gives U+FFFD, which is in none of the sets, so trimming
            // stops there.
            scalar = detail::decodeScalar(text.substr(0, end), begin);
        }
        if (!set.contains(scalar.value)) {
            break;
        }
        begin += scalar.length;
    }
    while (end > begin) {
        detail::Scalar scalar{static_cast<unsigned char>(text[end - 1]), 1};
        if (!detail::isASCIIByte(text[end - 1])) {
            // Restricting the text to start at `begin` keeps the backward decode from reaching
            // into bytes that the forward loop has already trimmed.
            scalar = detail::decodeScalarBefore(text.substr(begin), end - begin);
        }
        if (!set.contains(scalar.value)) {
            break;
        }
        end -= scalar.length;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> componentsSeparatedBy(std::string_view text, CharacterSet separators) {
    std::vector<std::string_view> pieces;
    std::size_t pieceStart = 0;
    for (std::size_t i = 0; i < text.size();) {
        const detail::Scalar scalar = detail::decodeScalar(text, i);
        if (separators.contains(scalar.value)) {
            pieces.push_back(text.substr(pieceStart, i - pieceStart));
            // The separator belongs to neither piece. For example, "a,,b" with punctuation gives
            // "a", "" and "b".
            pieceStart = i + scalar.length;
        }
        i += scalar.length;
    }
    pieces.push_back(text.substr(pieceStart));
    return pieces;
}

} // namespace platform::text
