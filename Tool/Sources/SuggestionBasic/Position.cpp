#include "SuggestionBasic/Position.hpp"

#include "Platform/Foundation/Json.hpp"

#include <functional>

namespace suggestionbasic {

namespace {

// Boost's hash_combine step, so that swapped numbers hash differently.
std::size_t combine(std::size_t seed, std::int64_t value) noexcept {
    return seed ^ (std::hash<std::int64_t>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace

std::string Position::readableText() const {
    // line + 1 cannot overflow for a negative line; for the others the unsigned sum holds every result.
    const std::string shownLine =
        line < 0 ? std::to_string(line + 1) : std::to_string(static_cast<std::uint64_t>(line) + 1U);
    std::string text;
    text.reserve(48);
    text += '[';
    text += shownLine;
    text += ", ";
    text += std::to_string(character);
    text += ']';
    return text;
}

std::size_t Position::hash() const noexcept {
    return combine(combine(0, line), character);
}

Position Position::decode(const platform::json::Value& value) {
    Position position;
    position.line = value["line"].asInt();
    position.character = value["character"].asInt();
    return position;
}

void Position::encode(platform::json::Writer& writer) const {
    writer.beginObject();
    writer.key("line").integer(line);
    writer.key("character").integer(character);
    writer.endObject();
}

} // namespace suggestionbasic
