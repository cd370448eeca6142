// Feeds arbitrary bytes to the line annotation parser as one annotation text, as the editor's diagnostics arrive.
// Checks that it never throws or reads out of bounds, and that every record it returns is either the fallback (empty
// type, line 0, the whole text as message) or a parse whose type and message are trimmed pieces of the text, the
// message lying after the colons. On ASCII text, where every byte the grammar looks at is a character of its own,
// the record must also equal the one a plain byte-by-byte reading of the grammar gives.
#include "Fuzz/Text/FuzzedIndex.hpp"
#include "SuggestionBasic/LineAnnotationParser.hpp"

#include "Platform/Text/CharacterSet.hpp"
#include "Platform/Text/Characters.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace {

using suggestionbasic::LineAnnotation;
namespace text = platform::text;
using fuzz::require;

bool isTrimmed(std::string_view value) {
    return text::trimmingCharacters(value, text::CharacterSet::whitespacesAndNewlines()) == value;
}

bool isASCIIBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string asciiTrimmed(std::string_view value) {
    while (!value.empty() && isASCIIBlank(value.front())) {
        value.remove_prefix(1);
    }
    while (!value.empty() && isASCIIBlank(value.back())) {
        value.remove_suffix(1);
    }
    return std::string(value);
}

// The grammar read byte by byte, valid for ASCII text only.
LineAnnotation asciiReference(std::string_view annotation) {
    const LineAnnotation fallback{"", 0, std::string(annotation)};
    const std::size_t first = annotation.find(':');
    if (first == std::string_view::npos) {
        return fallback;
    }
    const std::size_t second = annotation.find(':', first + 1);
    if (second == std::string_view::npos) {
        return fallback;
    }
    std::size_t at = second + 1;
    const bool negative = at < annotation.size() && annotation[at] == '-';
    if (negative || (at < annotation.size() && annotation[at] == '+')) {
        ++at;
    }
    const std::size_t digitsBegin = at;
    // Accumulated as a negative number, whose range holds every int64 magnitude.
    std::int64_t value = 0;
    bool outOfRange = false;
    for (; at < annotation.size() && annotation[at] >= '0' && annotation[at] <= '9'; ++at) {
        const int digit = annotation[at] - '0';
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) {
            outOfRange = true;
        } else {
            value = value * 10 - digit;
        }
    }
    if (at == digitsBegin || outOfRange || (!negative && value == std::numeric_limits<std::int64_t>::min())) {
        return fallback;
    }
    const std::string_view typePart = annotation.substr(0, first);
    std::string_view word = typePart;
    const std::size_t wordBegin = typePart.find_first_not_of(' ');
    if (wordBegin != std::string_view::npos) {
        word = typePart.substr(wordBegin, typePart.find(' ', wordBegin) - wordBegin);
    }
    return LineAnnotation{asciiTrimmed(word), negative ? value : -value, asciiTrimmed(annotation.substr(at))};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view annotation(reinterpret_cast<const char*>(data), size);
    const LineAnnotation record = suggestionbasic::lineAnnotation(annotation);

    const bool fallback = record.type.empty() && record.line == 0 && record.message == annotation;
    if (!fallback) {
        // A parse consumed two colons and a digit at least, all before the message.
        const std::size_t firstColon = annotation.find(':');
        require(firstColon != std::string_view::npos && record.message.size() + 3 <= annotation.size());
        require(annotation.find(record.message, firstColon + 2) != std::string_view::npos);
        require(annotation.find(record.type) != std::string_view::npos);
        require(isTrimmed(record.type) && isTrimmed(record.message));
    }
    if (text::isASCII(annotation)) {
        const LineAnnotation expected = asciiReference(annotation);
        require(record.type == expected.type && record.line == expected.line && record.message == expected.message);
    }
    return 0;
}
