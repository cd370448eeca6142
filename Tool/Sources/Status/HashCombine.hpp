#pragma once
#include <cstddef>

namespace status::detail {

// Boost's hash_combine step, so that the order of the fields matters.
constexpr std::size_t hashCombine(std::size_t seed, std::size_t value) noexcept {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace status::detail
