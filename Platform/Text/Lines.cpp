#include "Platform/Text/Lines.hpp"

#include <array>
#include <cstdint>

namespace platform::text {

namespace {

// The bytes at which a line break may begin: LF, VT, FF, CR, and the lead bytes of NEL, LS and PS.
constexpr std::array<bool, 256> breakStarts = [] {
    std::array<bool, 256> table{};
    for (std::uint8_t byte : {0x0A, 0x0B, 0x0C, 0x0D, 0xC2, 0xE2}) {
        table[byte] = true;
    }
    return table;
}();

// The length of the line break at i, or 0.
std::size_t lineBreakLength(std::string_view text, std::size_t i) noexcept {
    const auto at = [&](std::size_t k) { return k < text.size() ? static_cast<std::uint8_t>(text[k]) : 0; };
    switch (at(i)) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
        return 1;
    case 0x0D:
        return at(i + 1) == 0x0A ? 2 : 1;
    case 0xC2:
        return at(i + 1) == 0x85 ? 2 : 0;
    case 0xE2:
        return at(i + 1) == 0x80 && (at(i + 2) == 0xA8 || at(i + 2) == 0xA9) ? 3 : 0;
    default:
        return 0;
    }
}

} // namespace

std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (!breakStarts[static_cast<std::uint8_t>(text[i])]) {
            ++i;
            continue;
        }
        const std::size_t length = lineBreakLength(text, i);
        if (length == 0) {
            ++i;
            continue;
        }
        lines.push_back({text.substr(lineStart, i - lineStart), text.substr(i, length)});
        i += length;
        lineStart = i;
    }
    if (lineStart < text.size()) {
        lines.push_back({text.substr(lineStart), {}});
    }
    return lines;
}

} // namespace platform::text
