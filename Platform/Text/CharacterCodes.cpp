#include "Platform/Text/CharacterCodes.hpp"

#include "Platform/Text/ClusterScan.hpp"

namespace platform::text {

namespace {

// Whether each sought byte in a text that is not all ASCII stands between ASCII bytes or the text's ends.
bool everySoughtByteStandsAlone(std::string_view text, std::string_view sought) noexcept {
    for (std::size_t at = text.find_first_of(sought); at != std::string_view::npos;
         at = text.find_first_of(sought, at + 1)) {
        const bool asciiBefore = at == 0 || detail::isASCIIByte(text[at - 1]);
        const bool asciiAfter = at + 1 == text.size() || detail::isASCIIByte(text[at + 1]);
        if (!asciiBefore || !asciiAfter) {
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
    if (detail::firstNonASCII(text, 0) == text.size() || everySoughtByteStandsAlone(text, sought)) {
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
