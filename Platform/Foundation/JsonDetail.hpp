#pragma once
// What the JSON reader's sources share and its public headers keep hidden: the parsed document and the recorded
// coding paths. Only .cpp files of the JSON facade include this header.
#include "Platform/Foundation/JsonValue.hpp"

#include <simdjson.h>

#include <bit>
#include <deque>
#include <memory>

namespace platform::json::detail {

static_assert(sizeof(simdjson::dom::element) == sizeof(ElementStorage));
static_assert(sizeof(simdjson::dom::array::iterator) == sizeof(ElementStorage));

// One step of a coding path, kept for as long as the document so that values can point at their parents.
struct PathNode {
    const PathNode* parent;
    std::string_view key;
    std::size_t index;
    bool isIndex;
};

// A parsed document: the parser that owns the parsed values and the path steps recorded while reading them. The
// deque never moves a node once made.
struct DocumentState {
    std::unique_ptr<simdjson::dom::parser> parser;
    simdjson::dom::element root;
    std::deque<PathNode> nodes;
};

inline ElementStorage store(simdjson::dom::element element) noexcept {
    return std::bit_cast<ElementStorage>(element);
}

inline simdjson::dom::element loadElement(const ElementStorage& storage) noexcept {
    return std::bit_cast<simdjson::dom::element>(storage);
}

inline ElementStorage store(simdjson::dom::array::iterator position) noexcept {
    return std::bit_cast<ElementStorage>(position);
}

inline simdjson::dom::array::iterator loadIterator(const ElementStorage& storage) noexcept {
    return std::bit_cast<simdjson::dom::array::iterator>(storage);
}

} // namespace platform::json::detail
