#pragma once
#include "Platform/OSLog/OSLog.hpp"
#include "Platform/OSLog/OSSignpostIntervalState.hpp"

#include <memory>
#include <string_view>

namespace platform {

// Emits signposts on one log handle: intervals (begin, end) and single events. Every call asks the handle whether
// signposts are enabled and emits nothing when they are not. A cheap value, usable from any thread.
class OSSignposter {
public:
    explicit OSSignposter(OSLog log) noexcept : log_(std::move(log)) {}

    const OSLog& log() const noexcept { return log_; }
    bool isEnabled() const noexcept { return log_.signpostsEnabled(); }
    OSSignpostID makeSignpostID() const noexcept { return OSSignpostID(log_); }

    // Emits the begin signpost when enabled; the state it returns is open either way.
    std::shared_ptr<OSSignpostIntervalState> beginInterval(std::string_view name, OSSignpostID id,
                                                           std::string_view message = {}) const;
    // When enabled: ends the interval and emits the end signpost with `message`, or, when the interval was ended
    // before, emits it with "[Error] Interval already ended". When disabled, neither emits nor changes the state.
    void endInterval(std::string_view name, OSSignpostIntervalState& state,
                     std::string_view message = {}) const noexcept;
    void emitEvent(std::string_view name, OSSignpostID id, std::string_view message = {}) const noexcept;

private:
    OSLog log_;
};

} // namespace platform
