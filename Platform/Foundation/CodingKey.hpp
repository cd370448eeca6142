#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One step of a coding path: an object key, or the position of an element in an array. Coding errors carry a list
// of them so that a failure names where in the document it happened. A plain value.
struct CodingKey {
    std::string stringValue;
    std::optional<std::int64_t> intValue;

    static CodingKey key(std::string name) { return CodingKey{std::move(name), std::nullopt}; }
    static CodingKey index(std::int64_t position) { return CodingKey{"Index " + std::to_string(position), position}; }

    friend bool operator==(const CodingKey&, const CodingKey&) = default;
};

using CodingPath = std::vector<CodingKey>;

// The path as one readable text, for log lines and test failures: keys joined by ".", indices as "[3]".
std::string codingPathDescription(const CodingPath& path);

} // namespace platform
