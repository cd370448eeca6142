#pragma once
#include <cstdint>

namespace platform {

class OSLog;

// Identifies one signpost interval among those of a log handle. Generated identifiers are unique in the process and
// never 0 (no identifier) or all ones (the exclusive identifier). A plain value.
struct OSSignpostID {
    std::uint64_t rawValue = 0;

    // A fresh identifier for the handle.
    explicit OSSignpostID(const OSLog& log) noexcept;
    constexpr explicit OSSignpostID(std::uint64_t value) noexcept : rawValue(value) {}

    friend constexpr bool operator==(OSSignpostID, OSSignpostID) = default;
};

} // namespace platform
