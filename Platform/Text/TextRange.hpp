#pragma once
// A half-open range of offsets into a text. Whether the offsets count UTF-8 bytes or characters is said by whoever
// hands the range out.
#include <cstddef>

namespace platform::text {

struct TextRange {
    std::size_t begin = 0;
    std::size_t end = 0;

    std::size_t length() const noexcept { return end - begin; }
    bool isEmpty() const noexcept { return begin == end; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

} // namespace platform::text
