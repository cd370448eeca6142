/*
 * Answers property questions about one character, mostly by decoding its first scalar and asking
 * ICU for one property. isUppercase is the exception: it looks at the whole character, maps it
 * with ICU's full case mapping through caseMapped, and uses canonicallyEquivalent to tell whether
 * the mapping changed it. firstScalar is the decoding step that the other predicates share.
 */
#include "Platform/Text/CharacterProperties.hpp"

#include "Platform/Text/ClusterScan.hpp"
#include "Platform/Text/Comparison.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <string>

namespace platform::text {

namespace {

enum class Casing { upper, lower };

// Full case mapping without a language, as the platform's uppercased() and lowercased() do. A failure of the mapping
// gives the text back unchanged, which reads as "not cased" rather than as a wrong letter.
std::string caseMapped(std::string_view text, Casing casing) {
    std::string result;
    icu::StringByteSink<std::string> sink(&result);
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece source(text.data(), static_cast<std::int32_t>(text.size()));
    if (casing == Casing::upper) {
        icu::CaseMap::utf8ToUpper("", 0, source, sink, nullptr, status);
    } else {
        icu::CaseMap::utf8ToLower("", 0, source, sink, nullptr, status);
    }
    // The unchanged text is canonically equivalent to the input. A failed uppercase mapping
    // therefore passes the first test in isUppercase, and a failed lowercase mapping marks the
    // character as not changed by lowering.
    return U_SUCCESS(status) ? result : std::string(text);
}

} // namespace

std::optional<char32_t> firstScalar(std::string_view text) noexcept {
    if (text.empty()) {
        return std::nullopt;
    }
    // decodeScalar reads at most four bytes from index 0. An ill-formed start yields U+FFFD, and
    // only the value is kept, not the length.
    return detail::decodeScalar(text, 0).value;
}

bool isLetter(std::string_view character) noexcept {
    const auto scalar = firstScalar(character);
    return scalar && u_hasBinaryProperty(static_cast<UChar32>(*scalar), UCHAR_ALPHABETIC);
}

bool isNumber(std::string_view character) noexcept {
    const auto scalar = firstScalar(character);
    return scalar && u_getIntPropertyValue(static_cast<UChar32>(*scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isUppercase(std::string_view character) {
    if (character.empty()) {
        return false;
    }
    // A single byte is either ASCII or an ill-formed byte, and only A to Z among these are
    // uppercase. This answers plain source text without calling ICU.
    if (character.size() == 1) {
        return character[0] >= 'A' && character[0] <= 'Z';
    }
    const detail::Scalar first = detail::decodeScalar(character, 0);
    const auto codePoint = static_cast<UChar32>(first.value);
    // For example, "É" as U+00C9 is two bytes with a first scalar of length 2, so it is a single
    // scalar; "E" followed by U+0301 has a first scalar of length 1 in three bytes, so it is not.
    const bool singleScalar = first.length == character.size();
    if (singleScalar && u_hasBinaryProperty(codePoint, UCHAR_UPPERCASE)) {
        return true;
    }
    // Uppercasing that changes the character means it held a lowercase form; for example, "é"
    // becomes "É", so the result is false. Equivalence rather than byte equality ignores a mapping
    // that only changes normalisation.
    if (!canonicallyEquivalent(caseMapped(character, Casing::upper), character)) {
        return false;
    }
    // Cased: a cased single scalar, or a character that some case mapping changes.
    return (singleScalar && u_hasBinaryProperty(codePoint, UCHAR_CASED)) ||
           !canonicallyEquivalent(caseMapped(character, Casing::lower), character);
}

bool isWhitespace(std::string_view character) noexcept {
    const auto scalar = firstScalar(character);
    return scalar && u_hasBinaryProperty(static_cast<UChar32>(*scalar), UCHAR_WHITE_SPACE);
}

bool isNewline(std::string_view character) noexcept {
    const auto scalar = firstScalar(character);
    if (!scalar) {
        return false;
    }
    switch (*scalar) {
    // The cases are LF, VT, FF, CR, NEL, LS and PS. CR LF qualifies through its first scalar, CR.
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace platform::text
