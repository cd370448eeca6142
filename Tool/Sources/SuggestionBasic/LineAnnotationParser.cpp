#include "SuggestionBasic/LineAnnotationParser.hpp"

#include "Platform/Text/CharacterSet.hpp"
#include "Platform/Text/Characters.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace suggestionbasic {

namespace {

namespace text = platform::text;

constexpr std::size_t npos = std::string_view::npos;

std::string trimmed(std::string_view part) {
    return std::string(text::trimmingCharacters(part, text::CharacterSet::whitespacesAndNewlines()));
}

// The grammar's colons, signs, digits and blanks count only as whole characters: ":" followed by a combining mark,
// or a digit with a keycap mark, is some other character. Each of them is one ASCII byte, so the scan runs on
// bytes and asks this class whether such a byte stands alone as a character. In ASCII text every byte does (CR LF
// is the only pair, and the grammar never asks about CR or LF), so only other text is cut into characters, once.
// Lives for one parse, on the caller's thread.
class WholeCharacters {
public:
    explicit WholeCharacters(std::string_view annotation) : text_(annotation) {
        if (text::isASCII(annotation)) {
            return;
        }
        startsCharacter_.assign(annotation.size() + 1, false);
        for (const std::string_view character : text::characters(annotation)) {
            startsCharacter_[static_cast<std::size_t>(character.data() - annotation.data())] = true;
        }
        startsCharacter_[annotation.size()] = true;
    }

    // The byte at `offset` when it is a character by itself, else NUL (which the grammar never looks for).
    char asciiCharacterAt(std::size_t offset) const {
        if (offset >= text_.size() ||
            (!startsCharacter_.empty() && !(startsCharacter_[offset] && startsCharacter_[offset + 1]))) {
            return '\0';
        }
        return text_[offset];
    }

    bool isCharacter(std::size_t offset, char c) const { return asciiCharacterAt(offset) == c; }

    // The offset of the first character `c` in [from, to), or npos.
    std::size_t find(char c, std::size_t from, std::size_t to) const {
        for (std::size_t at = text_.find(c, from); at != npos && at < to; at = text_.find(c, at + 1)) {
            if (isCharacter(at, c)) {
                return at;
            }
        }
        return npos;
    }

private:
    std::string_view text_;
    std::vector<bool> startsCharacter_; // empty for ASCII text, where every byte the grammar asks about stands alone
};

// Reads an optional sign and one or more digits from `offset` on, moving `offset` past them; nothing when there is
// no such number or its value lies outside the signed 64-bit range.
std::optional<std::int64_t> readLineNumber(const WholeCharacters& characters, std::size_t& offset) {
    const bool negative = characters.isCharacter(offset, '-');
    if (negative || characters.isCharacter(offset, '+')) {
        ++offset;
    }
    // The magnitude is gathered unsigned so that the most negative value, whose magnitude int64 cannot hold, fits.
    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t magnitude = 0;
    bool anyDigit = false;
    bool outOfRange = false;
    for (char c = characters.asciiCharacterAt(offset); c >= '0' && c <= '9';
         c = characters.asciiCharacterAt(++offset)) {
        const auto digit = static_cast<unsigned>(c - '0');
        anyDigit = true;
        if (magnitude > (limit - digit) / 10) {
            outOfRange = true; // the number is taken whole, so reading goes on to its last digit
        } else {
            magnitude = magnitude * 10 + digit;
        }
    }
    if (!anyDigit || outOfRange) {
        return std::nullopt;
    }
    // Negating in unsigned arithmetic is defined for every magnitude up to 2^63, and the conversion back to int64
    // is modular since C++20.
    return static_cast<std::int64_t>(negative ? std::uint64_t{0} - magnitude : magnitude);
}

// The first blank-separated word of the type part [0, end), or the whole part when it holds no word; trimmed
// either way (a tab separates no words, but trimming removes it).
std::string annotationType(std::string_view annotation, const WholeCharacters& characters, std::size_t end) {
    for (std::size_t wordBegin = 0; wordBegin < end;) {
        const std::size_t blank = characters.find(' ', wordBegin, end);
        const std::size_t wordEnd = blank == npos ? end : blank;
        if (wordEnd > wordBegin) {
            return trimmed(annotation.substr(wordBegin, wordEnd - wordBegin));
        }
        wordBegin = wordEnd + 1;
    }
    return trimmed(annotation.substr(0, end));
}

} // namespace

LineAnnotation lineAnnotation(std::string_view annotation) {
    const auto unparsed = [annotation] { return LineAnnotation{"", 0, std::string(annotation)}; };
    const WholeCharacters characters(annotation);

    const std::size_t firstColon = characters.find(':', 0, annotation.size());
    if (firstColon == npos) {
        return unparsed();
    }
    // What lies between the two colons is the location, which is dropped.
    const std::size_t secondColon = characters.find(':', firstColon + 1, annotation.size());
    if (secondColon == npos) {
        return unparsed();
    }
    std::size_t offset = secondColon + 1;
    const std::optional<std::int64_t> line = readLineNumber(characters, offset);
    if (!line) {
        return unparsed();
    }
    return LineAnnotation{annotationType(annotation, characters, firstColon), *line,
                          trimmed(annotation.substr(offset))};
}

} // namespace suggestionbasic
