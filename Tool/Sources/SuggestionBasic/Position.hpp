#pragma once
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::json {
class Value;
class Writer;
} // namespace platform::json

namespace suggestionbasic {

// A place in an editor's text, as the language server protocol writes it: a line and a character, both counted from
// 0. What a character is depends on the user (UTF-16 code units for code extraction, grapheme clusters for line
// modifications and the cursor heuristics); this record only carries the numbers. A plain value, usable on any thread.
//
// Positions are ordered by line, then by character, on signed 64-bit values; every range test relies on that order.
struct Position {
    std::int64_t line = 0;
    std::int64_t character = 0;

    static constexpr Position zero() noexcept { return {0, 0}; }
    // A position outside every text.
    static constexpr Position outOfScope() noexcept { return {-1, -1}; }

    // "[<line + 1>, <character>]", the line counted from 1 for people. The line is shown exactly even at the 64-bit
    // limit (a line of INT64_MAX reads 9223372036854775808).
    std::string readableText() const;

    friend constexpr bool operator==(const Position&, const Position&) = default;
    friend constexpr std::strong_ordering operator<=>(const Position&, const Position&) = default;

    std::size_t hash() const noexcept;

    // {"line":…,"character":…}; both keys are required, other keys are ignored. Throws platform::DecodingError.
    static Position decode(const platform::json::Value& value);
    void encode(platform::json::Writer& writer) const;
};

} // namespace suggestionbasic

template <> struct std::hash<suggestionbasic::Position> {
    std::size_t operator()(const suggestionbasic::Position& position) const noexcept { return position.hash(); }
};
