#include "Platform/OSLog/OSSignpostID.hpp"

#include <atomic>

namespace platform {

OSSignpostID::OSSignpostID(const OSLog& /*log*/) noexcept {
    // One counter for every handle: unique per handle follows, and the count cannot reach all ones in practice.
    static std::atomic<std::uint64_t> next{1};
    rawValue = next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace platform
