#include "Platform/Text/CharacterCodes.hpp"

#include "Platform/Text/ClusterScan.hpp"

#include <cstdint>

namespace platform::text {

namespace {

// Whether each sought byte in a text stands between ASCII bytes or the text's ends. Every byte before the one that
// precedes the first byte not ASCII has ASCII on both sides, so the check starts there.
bool everySoughtByteStandsAlone(std::string_view text, std::size_t firstNonASCII, std::string_view sought) noexcept {
    std::uint64_t soughtBits[2] = {0, 0};
    for (const char c : sought) {
        const auto byte = static_cast<unsigned char>(c);
        soughtBits[byte >> 6 & 1] |= std::uint64_t{1} << (byte & 63);
    }
    for (std::size_t at = firstNonASCII == 0 ? 0 : firstNonASCII - 1; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80 || ((soughtBits[byte >> 6] >> (byte & 63)) & 1) == 0) {
            continue;
        }
        if (!standsAlone(text, at)) {
            return false;
        }
    }
    return true;
}

} // namespace

char characterCode(std::string_view character) noexcept {
    if (character.size() == 1) {
        return detail::isASCIIByte(character.front()) ? character.front() : '\0';
    }
    // A longer character normalises to one ASCII byte only when it is a single scalar whose canonical decomposition
    // is that byte: a character of several scalars never does, since composition only ever yields letters that are
    // not ASCII. Unicode keeps canonical decompositions fixed, and exactly three scalars decompose to ASCII.
    if (character == "\xCD\xBE") { // U+037E GREEK QUESTION MARK
        return ';';
    }
    if (character == "\xE1\xBF\xAF") { // U+1FEF GREEK VARIA
        return '`';
    }
    if (character == "\xE2\x84\xAA") { // U+212A KELVIN SIGN
        return 'K';
    }
    return '\0';
}

CharacterCodes::CharacterCodes(std::string_view text, std::string_view sought) : codes_(text) {
    const std::size_t firstNonASCII = detail::firstNonASCII(text, 0);
    if (firstNonASCII == text.size() || everySoughtByteStandsAlone(text, firstNonASCII, sought)) {
        return;
    }
    readsBytes_ = false;
    storage_.reserve(text.size());
    std::size_t start = 0;
    detail::forEachCharacterEnd(text, [&](std::size_t end) {
        storage_.push_back(characterCode(text.substr(start, end - start)));
        start = end;
        return true;
    });
    codes_ = storage_;
}

} // namespace platform::text
