/*
 * Builds, compares and converts CodeSuggestion records to and from JSON objects. Decoding first
 * reads the five required keys through the throwing accessors and the Position and CursorRange
 * decoders. It then adds the middleware comments through a lenient helper that turns any malformed
 * value into an empty list. Encoding writes the same six keys in a fixed order, so a decoded
 * suggestion encodes back with whatever comments it kept.
 */
#include "SuggestionBasic/CodeSuggestion.hpp"

#include "Platform/Foundation/Json.hpp"
#include "Platform/Text/Comparison.hpp"

#include <optional>
#include <utility>

namespace suggestionbasic {

namespace {

// The whole list is all-or-nothing: ["a", "b"] gives both strings, but ["a", 1] gives none,
// because the first non-string element discards everything read so far.
std::vector<std::string> commentsOrNone(const platform::json::Value& object) {
    using Kind = platform::json::Value::Kind;
    const std::optional<platform::json::Value> comments = object.ifPresent("middlewareComments");
    if (!comments || comments->kind() != Kind::array) {
        return {};
    }
    const auto elements = comments->elements();
    std::vector<std::string> result;
    result.reserve(elements.size());
    for (const platform::json::Value element : elements) {
        if (element.kind() != Kind::string) {
            return {};
        }
        result.emplace_back(element.asStringView());
    }
    return result;
}

} // namespace

// The initialiser list follows the member declaration order (text, position, id, range), not the
// parameter order, in which id comes first.
CodeSuggestion::CodeSuggestion(std::string id, std::string text, Position position, CursorRange range,
                               bool originalStartsWithNewline)
    : text(std::move(text)), position(position), id(std::move(id)), range(range),
      originalStartsWithNewline(originalStartsWithNewline) {}

bool operator==(const CodeSuggestion& lhs, const CodeSuggestion& rhs) {
    // The numbers first: they settle most inequalities before any text is normalised.
    return lhs.position == rhs.position && lhs.range == rhs.range &&
           lhs.originalStartsWithNewline == rhs.originalStartsWithNewline &&
           platform::text::canonicallyEquivalent(lhs.text, rhs.text) &&
           platform::text::canonicallyEquivalent(lhs.id, rhs.id);
}

// Keys are read in this order, so when several are missing, the throw reports whichever of them
// comes first here.
CodeSuggestion CodeSuggestion::decode(const platform::json::Value& value) {
    std::string text = value["text"].asString();
    const Position position = Position::decode(value["position"]);
    std::string id = value["id"].asString();
    const CursorRange range = CursorRange::decode(value["range"]);
    const bool originalStartsWithNewline = value["originalStartsWithNewline"].asBool();
    CodeSuggestion suggestion(std::move(id), std::move(text), position, range, originalStartsWithNewline);
    // Read after construction because the constructor always starts the comments empty.
    suggestion.middlewareComments = commentsOrNone(value);
    return suggestion;
}

void CodeSuggestion::encode(platform::json::Writer& writer) const {
    writer.beginObject();
    writer.key("text").string(text);
    writer.key("position");
    position.encode(writer);
    writer.key("id").string(id);
    writer.key("range");
    range.encode(writer);
    writer.key("originalStartsWithNewline").boolean(originalStartsWithNewline);
    writer.key("middlewareComments").stringArray(middlewareComments);
    writer.endObject();
}

} // namespace suggestionbasic
