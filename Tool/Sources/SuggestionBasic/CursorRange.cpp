/*
 * Implements CursorRange's out-of-line members: a saturating line count, the printed form, a hash
 * that mixes the four coordinates in a fixed order, and JSON encoding and decoding that hand each
 * end to Position.
 */
#include "SuggestionBasic/CursorRange.hpp"

#include "Platform/Foundation/Json.hpp"

#include <functional>
#include <limits>

namespace suggestionbasic {

namespace {

// Folds one value into the running seed with shifts of the seed, so the result depends on order:
// swapping start and end gives another hash.
std::size_t combine(std::size_t seed, std::int64_t value) noexcept {
    return seed ^ (std::hash<std::int64_t>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace

std::int64_t CursorRange::lineCount() const noexcept {
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(end.line, start.line, &difference)) {
        // The true difference lies beyond the limit on the side of the larger line; one more or less still does
        // except for exactly lowest - 1, which + 1 brings back to lowest.
        return end.line > start.line ? highest : lowest;
    }
    std::int64_t count = 0;
    // Only a difference equal to highest overflows here, and the count stays at highest.
    if (__builtin_add_overflow(difference, 1, &count)) {
        return highest;
    }
    return count;
}

std::string CursorRange::description() const {
    return start.readableText() + " - " + end.readableText();
}

std::size_t CursorRange::hash() const noexcept {
    std::size_t seed = 0;
    seed = combine(seed, start.line);
    seed = combine(seed, start.character);
    seed = combine(seed, end.line);
    seed = combine(seed, end.character);
    return seed;
}

CursorRange CursorRange::decode(const platform::json::Value& value) {
    CursorRange range;
    range.start = Position::decode(value["start"]);
    range.end = Position::decode(value["end"]);
    return range;
}

void CursorRange::encode(platform::json::Writer& writer) const {
    writer.beginObject();
    writer.key("start");
    start.encode(writer);
    writer.key("end");
    end.encode(writer);
    writer.endObject();
}

} // namespace suggestionbasic
