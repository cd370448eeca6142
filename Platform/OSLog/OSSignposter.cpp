/*
 * Forwards interval and event signposts to the log handle, each gated on the handle's enabled
 * check, while an interval's open flag lives in a shared state object so an end can tell a first
 * end from a repeat.
 */
#include "Platform/OSLog/OSSignposter.hpp"

namespace platform {

std::shared_ptr<OSSignpostIntervalState> OSSignposter::beginInterval(std::string_view name, OSSignpostID id,
                                                                     std::string_view message) const {
    if (isEnabled()) {
        log_.emitSignpost(OSSignpostType::intervalBegin, name, id, message);
    }
    return OSSignpostIntervalState::beginState(id);
}

void OSSignposter::endInterval(std::string_view name, OSSignpostIntervalState& state,
                               std::string_view message) const noexcept {
    if (!isEnabled()) {
        return;
    }
    // The exchange returns the previous flag, so of two racing ends only one sees true and sends
    // the caller's message, and the other sends the error text.
    const bool wasOpen = state.markEnded();
    log_.emitSignpost(OSSignpostType::intervalEnd, name, state.signpostID(),
                      wasOpen ? message : std::string_view("[Error] Interval already ended"));
}

void OSSignposter::emitEvent(std::string_view name, OSSignpostID id, std::string_view message) const noexcept {
    if (isEnabled()) {
        log_.emitSignpost(OSSignpostType::event, name, id, message);
    }
}

} // namespace platform
