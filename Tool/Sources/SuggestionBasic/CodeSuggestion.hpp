#pragma once
#include "SuggestionBasic/CursorRange.hpp"
#include "SuggestionBasic/Position.hpp"

#include <string>
#include <vector>

namespace platform::json {
class Value;
class Writer;
} // namespace platform::json

namespace suggestionbasic {

// One code completion offered to the user: the text to insert, where it was asked for and what it replaces. A plain
// value that the product's programs exchange as JSON; usable on any thread.
//
// Equality leaves middlewareComments out (they are notes attached later, not part of what was suggested) and compares
// texts as Unicode text, so a suggestion survives a round trip through a peer that normalises its strings.
struct CodeSuggestion {
    std::string text;
    Position position;
    std::string id;
    CursorRange range;
    // Whether the text began with a line break when it was first received; set by whoever makes the record.
    bool originalStartsWithNewline = false;
    std::vector<std::string> middlewareComments;

    // `id` comes first, as callers name it first; the comments start empty.
    CodeSuggestion(std::string id, std::string text, Position position, CursorRange range,
                   bool originalStartsWithNewline);

    friend bool operator==(const CodeSuggestion& lhs, const CodeSuggestion& rhs);

    // All six keys, "middlewareComments" included (as [] when empty). Reading requires the other five and throws
    // platform::DecodingError without them; comments that are missing, null or anything but an array of strings are
    // read as none, because they are decoration that must never cost the suggestion itself.
    static CodeSuggestion decode(const platform::json::Value& value);
    void encode(platform::json::Writer& writer) const;
};

} // namespace suggestionbasic
