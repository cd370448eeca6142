/*
 * Converts the editor state sent to the extension service to and from JSON, and cuts a selection's
 * code out of its lines. Selection and EditorContent read their keys by name and write them in a
 * fixed order, and Position handles each nested place the same way. encodedSizeHint estimates the
 * written length so a caller can size the buffer before encode.
 */
#include "XPCShared/EditorContent.hpp"

#include "Platform/Foundation/Json.hpp"
#include "SuggestionBasic/CursorRange.hpp"
#include "SuggestionBasic/EditorInformation.hpp"

#include <utility>

namespace xpcshared {

EditorContent::Selection EditorContent::Selection::decode(const platform::json::Value& value) {
    Selection selection;
    selection.start = Position::decode(value["start"]);
    selection.end = Position::decode(value["end"]);
    return selection;
}

void EditorContent::Selection::encode(platform::json::Writer& writer) const {
    writer.beginObject();
    writer.key("start");
    start.encode(writer);
    writer.key("end");
    end.encode(writer);
    writer.endObject();
}

EditorContent::EditorContent(std::string content, std::vector<std::string> lines, std::string uti,
                             Position cursorPosition, std::int64_t cursorOffset, std::vector<Selection> selections,
                             std::int64_t tabSize, std::int64_t indentSize, bool usesTabsForIndentation,
                             std::optional<std::int64_t> suggesionLineLimit)
    : content(std::move(content)), lines(std::move(lines)), uti(std::move(uti)), cursorPosition(cursorPosition),
      cursorOffset(cursorOffset), selections(std::move(selections)), tabSize(tabSize), indentSize(indentSize),
      usesTabsForIndentation(usesTabsForIndentation), suggesionLineLimit(suggesionLineLimit) {}

// The selection becomes a CursorRange so that EditorInformation::code does the cutting. Only the
// code field of its result is kept.
std::string EditorContent::selectedCode(const Selection& selection) const {
    const suggestionbasic::CursorRange range(selection.start, selection.end);
    return suggestionbasic::EditorInformation::code(lines, range, false).code;
}

EditorContent EditorContent::decode(const platform::json::Value& value) {
    EditorContent editorContent;
    editorContent.content = value["content"].asString();
    editorContent.lines = value["lines"].asStringArray();
    editorContent.uti = value["uti"].asString();
    editorContent.cursorPosition = Position::decode(value["cursorPosition"]);
    editorContent.cursorOffset = value["cursorOffset"].asInt();
    // The elements are taken once so their count can reserve the vector. A selection lacking start
    // or end stops the whole decode with its error.
    const auto selections = value["selections"].elements();
    editorContent.selections.reserve(selections.size());
    for (const platform::json::Value selection : selections) {
        editorContent.selections.push_back(Selection::decode(selection));
    }
    editorContent.tabSize = value["tabSize"].asInt();
    editorContent.indentSize = value["indentSize"].asInt();
    editorContent.usesTabsForIndentation = value["usesTabsForIndentation"].asBool();
    // The limit is the only key read through ifPresent. Without it, suggesionLineLimit stays empty
    // instead of the decode failing, as it would for any other missing key.
    if (const std::optional<platform::json::Value> limit = value.ifPresent("suggesionLineLimit")) {
        editorContent.suggesionLineLimit = limit->asInt();
    }
    return editorContent;
}

void EditorContent::encode(platform::json::Writer& writer) const {
    writer.beginObject();
    writer.key("content").string(content);
    writer.key("lines").stringArray(lines);
    writer.key("uti").string(uti);
    writer.key("cursorPosition");
    cursorPosition.encode(writer);
    writer.key("cursorOffset").integer(cursorOffset);
    writer.key("selections").beginArray();
    for (const Selection& selection : selections) {
        selection.encode(writer);
    }
    writer.endArray();
    writer.key("tabSize").integer(tabSize);
    writer.key("indentSize").integer(indentSize);
    writer.key("usesTabsForIndentation").boolean(usesTabsForIndentation);
    // An empty optional writes no key at all, matching the ifPresent read, so an absent limit
    // stays absent after writing and reading back.
    if (suggesionLineLimit) {
        writer.key("suggesionLineLimit").integer(*suggesionLineLimit);
    }
    writer.endObject();
}

// Each line adds 3 for its two quotes and a comma, and an eighth more leaves room for escapes. 256
// covers keys and numbers, and each selection gets 96. For example, content of 1000 bytes, uti of
// 10 and two lines of 40 give texts = 1096. With one selection the hint is 1096 + 137 + 256 + 96 =
// 1585.
std::size_t EditorContent::encodedSizeHint() const noexcept {
    std::size_t texts = content.size() + uti.size();
    for (const std::string& line : lines) {
        texts += line.size() + 3;
    }
    return texts + texts / 8 + 256 + selections.size() * 96;
}

} // namespace xpcshared
