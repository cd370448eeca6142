#pragma once
#include "SuggestionBasic/Position.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::json {
class Value;
class Writer;
} // namespace platform::json

namespace xpcshared {

// The state of the editor that a suggestion call sends to the extension service, as JSON: the text, its lines, the
// cursor, the selections and the indentation settings. A plain value, usable on any thread.
//
// `suggesionLineLimit` is spelled so on purpose: the name is also its JSON key, which the peers share.
struct EditorContent {
    using Position = suggestionbasic::Position;

    // One selection of the editor. Shaped like a CursorRange, but a type of its own in the payload.
    struct Selection {
        Position start;
        Position end;

        Selection() = default;
        Selection(Position start, Position end) noexcept : start(start), end(end) {}

        friend bool operator==(const Selection&, const Selection&) = default;

        // {"start":{…},"end":{…}}, both required. Throws platform::DecodingError.
        static Selection decode(const platform::json::Value& value);
        void encode(platform::json::Writer& writer) const;
    };

    std::string content;
    std::vector<std::string> lines;
    std::string uti;
    Position cursorPosition;
    std::int64_t cursorOffset = 0;
    std::vector<Selection> selections;
    std::int64_t tabSize = 0;
    std::int64_t indentSize = 0;
    bool usesTabsForIndentation = false;
    std::optional<std::int64_t> suggesionLineLimit;

    EditorContent() = default;
    EditorContent(std::string content, std::vector<std::string> lines, std::string uti, Position cursorPosition,
                  std::int64_t cursorOffset, std::vector<Selection> selections, std::int64_t tabSize,
                  std::int64_t indentSize, bool usesTabsForIndentation, std::optional<std::int64_t> suggesionLineLimit);

    friend bool operator==(const EditorContent&, const EditorContent&) = default;

    // The text of the selection in `lines`, columns counted in UTF-16 units and honoured; a selection whose end
    // comes before its start, or that lies outside the lines, gives what EditorInformation::code gives (never a
    // failure).
    std::string selectedCode(const Selection& selection) const;

    // One object with the field names as keys; "suggesionLineLimit" only when present. Reading requires the other
    // nine keys, takes a missing or null limit as absent and ignores other keys; it throws platform::DecodingError.
    // Writing a text that is not valid UTF-8 throws platform::EncodingError.
    static EditorContent decode(const platform::json::Value& value);
    void encode(platform::json::Writer& writer) const;
    // About the length of the JSON, with room for some escapes, so that it is written without growing its buffer.
    std::size_t encodedSizeHint() const noexcept;
};

} // namespace xpcshared
