#pragma once
#include "SuggestionBasic/CursorRange.hpp"
#include "SuggestionBasic/Modification.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform::json {
class Value;
class Writer;
} // namespace platform::json

namespace xpcshared {

// What the extension service answers to a suggestion call, as JSON: the new text, the selection to set afterwards
// and the line modifications that lead from the old lines to the new ones, so that the receiver can update its own
// lines instead of replacing them. A plain value, usable on any thread.
struct UpdatedContent {
    std::string content;
    // Absent when the extension service gives none.
    std::optional<suggestionbasic::CursorRange> newSelection;
    // To be applied in order to the old lines.
    std::vector<suggestionbasic::Modification> modifications;

    UpdatedContent() = default;
    UpdatedContent(std::string content, std::optional<suggestionbasic::CursorRange> newSelection,
                   std::vector<suggestionbasic::Modification> modifications);

    friend bool operator==(const UpdatedContent&, const UpdatedContent&) = default;

    // {"content":…,"newSelection":{…},"modifications":[…]}, "newSelection" only when present. Reading requires
    // "content" and "modifications", takes a missing or null selection as absent and ignores other keys; it throws
    // platform::DecodingError. Writing a text that is not valid UTF-8 throws platform::EncodingError.
    static UpdatedContent decode(const platform::json::Value& value);
    void encode(platform::json::Writer& writer) const;
    // About the length of the JSON, with room for some escapes, so that it is written without growing its buffer.
    std::size_t encodedSizeHint() const noexcept;
};

} // namespace xpcshared
