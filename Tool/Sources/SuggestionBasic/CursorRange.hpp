#pragma once
#include "SuggestionBasic/LSPRange.hpp"
#include "SuggestionBasic/Position.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace platform::json {
class Value;
class Writer;
} // namespace platform::json

namespace suggestionbasic {

// The stretch of editor text between two positions: a selection, the span a suggestion replaces or the span a line
// modification deletes. A plain value, usable on any thread. Nothing forces start <= end; isValid() tells whether a
// range is well formed, and every query gives a defined answer for ranges that are not (a backwards range contains
// nothing). Comparisons use the order of Position.
struct CursorRange {
    Position start;
    Position end;

    CursorRange() = default;
    constexpr CursorRange(Position start, Position end) noexcept : start(start), end(end) {}
    // Each pair is (line, character). A named function rather than a constructor, so that CursorRange({1, 2}, {3, 4})
    // stays unambiguous: braces make a Position as readily as a pair.
    static constexpr CursorRange fromPairs(std::pair<std::int64_t, std::int64_t> startPair,
                                           std::pair<std::int64_t, std::int64_t> endPair) noexcept {
        return {Position{startPair.first, startPair.second}, Position{endPair.first, endPair.second}};
    }

    static constexpr CursorRange zero() noexcept { return {Position::zero(), Position::zero()}; }
    static constexpr CursorRange outOfScope() noexcept { return {Position::outOfScope(), Position::outOfScope()}; }
    // The empty range of a plain cursor at `position`.
    static constexpr CursorRange cursor(Position position) noexcept { return {position, position}; }

    // Both ends inclusive.
    bool contains(Position position) const noexcept { return start <= position && position <= end; }
    bool contains(const CursorRange& other) const noexcept { return start <= other.start && other.end <= end; }
    // Both ends strict: a range sharing an end with this one is not strictly inside it.
    bool strictlyContains(const CursorRange& other) const noexcept { return start < other.start && other.end < end; }
    // True when `other` starts or ends inside this range; a range that encloses this one does not count.
    bool intersects(const LSPRange& other) const noexcept { return contains(other.start) || contains(other.end); }

    bool isEmpty() const noexcept { return start == end; }
    bool isOneLine() const noexcept { return start.line == end.line; }
    // end.line - start.line + 1, not clamped at 0; saturated at the 64-bit limits instead of overflowing.
    std::int64_t lineCount() const noexcept;
    bool isValid() const noexcept {
        return start.line >= 0 && start.character >= 0 && end.line >= 0 && end.character >= 0 && start <= end;
    }
    // "[1, 4] - [3, 0]": how a range is printed everywhere.
    std::string description() const;

    friend constexpr bool operator==(const CursorRange&, const CursorRange&) = default;
    // Combines start.line, start.character, end.line, end.character in this order.
    std::size_t hash() const noexcept;

    // {"start":{…},"end":{…}}; both keys are required, other keys are ignored. Throws platform::DecodingError.
    static CursorRange decode(const platform::json::Value& value);
    void encode(platform::json::Writer& writer) const;
};

} // namespace suggestionbasic

template <> struct std::hash<suggestionbasic::CursorRange> {
    std::size_t operator()(const suggestionbasic::CursorRange& range) const noexcept { return range.hash(); }
};
