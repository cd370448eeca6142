#pragma once
#include "Platform/OSLog/OSSignpostID.hpp"

#include <atomic>
#include <memory>

namespace platform {

// Whether one signpost interval is still open. Shared by every copy of whatever began the interval, so that ending it
// through any copy is seen by all; safe to end from any thread (exactly one end wins).
class OSSignpostIntervalState {
public:
    static std::shared_ptr<OSSignpostIntervalState> beginState(OSSignpostID id);

    explicit OSSignpostIntervalState(OSSignpostID id) noexcept : id_(id) {}

    OSSignpostID signpostID() const noexcept { return id_; }
    bool isOpen() const noexcept { return open_.load(std::memory_order_acquire); }
    // Marks the interval ended; false when it was ended already.
    bool markEnded() noexcept { return open_.exchange(false, std::memory_order_acq_rel); }

private:
    OSSignpostID id_;
    std::atomic<bool> open_{true};
};

} // namespace platform
