#pragma once
// What the JSON reader's sources share and its public headers keep hidden: the parsed document and the recorded
// coding paths. Only .cpp files of the JSON facade include this header.
#include "Platform/Foundation/JsonValue.hpp"

#include <simdjson.h>

#include <bit>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// A number the parser cannot hold (an integer beyond 64 bits, a value beyond a double's range) with its text. The
// parsed document holds a placeholder 0.0 where it was written, at the same offset.
struct BigNumber {
    std::uint32_t offset;
    std::string text;
};

// A parsed document: the parser that owns the parsed values, the padded copy of the input they were parsed from,
// and what was recorded while reading them. The deque never moves a node once made. Kept by each thread for the
// next document once it has ended, so that none of its storage is set up again for every payload.
struct DocumentState {
    std::unique_ptr<simdjson::dom::parser> parser;
    std::unique_ptr<char[]> source;
    std::size_t sourceCapacity = 0;
    std::size_t sourceSize = 0;
    simdjson::dom::element root;
    std::deque<PathNode> nodes;
    // Sorted by offset; empty for nearly every document.
    std::vector<BigNumber> bigNumbers;
    // The offset in `source` of each number, by its index on the parser's tape, taken on the first read that needs
    // a number's text.
    std::vector<std::pair<std::size_t, std::uint32_t>> numberOffsets;
    bool numbersMapped = false;

    // The text of the number `element` (a double on the tape) as written, or empty when it cannot be found.
    std::string_view numberText(simdjson::dom::element element);
    // The big number that `element` stands for, if it is one.
    const BigNumber* bigNumber(simdjson::dom::element element);

private:
    std::optional<std::uint32_t> offsetOf(simdjson::dom::element element);
    void mapNumbers();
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
