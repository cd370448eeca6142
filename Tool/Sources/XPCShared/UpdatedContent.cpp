/*
 * Reads and writes UpdatedContent as JSON and estimates its encoded size. decode and encode are
 * mirror images: "content" and "modifications" are always present, while "newSelection" is written
 * only when set and read as absent when missing or null.
 */
#include "XPCShared/UpdatedContent.hpp"

#include "Platform/Foundation/Json.hpp"

#include <utility>

namespace xpcshared {

UpdatedContent::UpdatedContent(std::string content, std::optional<suggestionbasic::CursorRange> newSelection,
                               std::vector<suggestionbasic::Modification> modifications)
    : content(std::move(content)), newSelection(newSelection), modifications(std::move(modifications)) {}

UpdatedContent UpdatedContent::decode(const platform::json::Value& value) {
    UpdatedContent updated;
    updated.content = value["content"].asString();
    // ifPresent leaves the optional empty for a missing or null key, so no selection is decoded
    // then.
    if (const std::optional<platform::json::Value> selection = value.ifPresent("newSelection")) {
        updated.newSelection = suggestionbasic::CursorRange::decode(*selection);
    }
    // A missing or non-array "modifications" makes decode fail; an empty array gives no
    // modifications.
    const auto modifications = value["modifications"].elements();
    updated.modifications.reserve(modifications.size());
    // Modifications keep their JSON order, which is the order they must be applied in.
    for (const platform::json::Value modification : modifications) {
        updated.modifications.push_back(suggestionbasic::Modification::decode(modification));
    }
    return updated;
}

// For example, 800 bytes of content with 3 modifications gives 800 + 100 + 256 + 768 = 1924.
std::size_t UpdatedContent::encodedSizeHint() const noexcept {
    // The modifications' inserted lines are usually short; a long one only makes the buffer grow once.
    return content.size() + content.size() / 8 + 256 + modifications.size() * 256;
}

void UpdatedContent::encode(platform::json::Writer& writer) const {
    writer.beginObject();
    writer.key("content").string(content);
    // Omitting the key, rather than writing null, keeps the output in the shape decode reads as
    // absent.
    if (newSelection) {
        writer.key("newSelection");
        newSelection->encode(writer);
    }
    writer.key("modifications").beginArray();
    for (const suggestionbasic::Modification& modification : modifications) {
        modification.encode(writer);
    }
    writer.endArray();
    writer.endObject();
}

} // namespace xpcshared
