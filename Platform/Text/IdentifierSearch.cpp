#include "Platform/Text/IdentifierSearch.hpp"

#include "Platform/Text/CharacterSet.hpp"
#include "Platform/Text/ClusterScan.hpp"

#include <string_view>

namespace platform::text {

namespace {

// Compiled on first use and shared by every thread; a pattern that does not compile finds nothing.
const std::optional<Regex>& identifierBeforeParenthesisPattern() {
    static const std::optional<Regex> pattern = Regex::tryCompile(R"re(\b[a-zA-Z_][a-zA-Z0-9_]*(?=\s*\())re");
    return pattern;
}

bool isIdentifierByte(char byte) noexcept {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '_';
}

// Where the blanks and line breaks that end at `end` begin, read as the pattern's \s reads them: a scalar of the set,
// an ill-formed byte being none.
std::size_t startOfBlanksBefore(std::string_view text, std::size_t end) noexcept {
    while (end > 0) {
        const detail::Scalar scalar = detail::decodeScalarBefore(text, end);
        if (!CharacterSet::whitespacesAndNewlines().contains(scalar.value)) {
            break;
        }
        end -= scalar.length;
    }
    return end;
}

} // namespace

std::optional<RegexGroup> lastIdentifierBeforeParenthesis(const SegmentedText& text) {
    const std::optional<Regex>& pattern = identifierBeforeParenthesisPattern();
    if (!pattern) {
        return std::nullopt;
    }
    // Each run is searched up to where the search of the run after it began, so that no byte is searched twice; the
    // pattern still sees the text around the range, its word boundary included.
    const std::string_view bytes = text.text();
    std::size_t searchedFrom = bytes.size();
    for (std::size_t open = bytes.rfind('('); open != std::string_view::npos;
         open = open == 0 ? std::string_view::npos : bytes.rfind('(', open - 1)) {
        const std::size_t nameEnd = startOfBlanksBefore(bytes, open);
        if (nameEnd == 0 || !isIdentifierByte(bytes[nameEnd - 1])) {
            continue;
        }
        std::size_t nameStart = nameEnd - 1;
        while (nameStart > 0 && isIdentifierByte(bytes[nameStart - 1])) {
            --nameStart;
        }
        if (nameStart >= searchedFrom) {
            continue;
        }
        if (auto match = pattern->lastMatchWithin(text, {nameStart, searchedFrom})) {
            return std::move(match->groups.front());
        }
        searchedFrom = nameStart;
    }
    return std::nullopt;
}

} // namespace platform::text
