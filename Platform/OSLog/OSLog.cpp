/*
 * Keeps a handle's subsystem, category and sink in one heap State that is const from construction
 * on; copies of OSLog share it through the shared pointer. Each call builds an entry from that
 * state and hands it to the sink, or does nothing when the sink is null.
 */
#include "Platform/OSLog/OSLog.hpp"

namespace platform {

struct OSLog::State {
    std::string subsystem;
    std::string category;
    std::shared_ptr<UnifiedLogSink> sink;
};

// The process-wide sink is fetched once here and kept in the shared state.
OSLog::OSLog(std::string subsystem, std::string category)
    : OSLog(std::move(subsystem), std::move(category), UnifiedLogSink::system()) {}

OSLog::OSLog(std::string subsystem, std::string category, std::shared_ptr<UnifiedLogSink> sink)
    : state_(std::make_shared<const State>(State{std::move(subsystem), std::move(category), std::move(sink)})) {}

const std::string& OSLog::subsystem() const noexcept {
    return state_->subsystem;
}
const std::string& OSLog::category() const noexcept {
    return state_->category;
}
const std::shared_ptr<UnifiedLogSink>& OSLog::sink() const noexcept {
    return state_->sink;
}

void OSLog::log(OSLogType type, std::string_view message) const noexcept {
    if (state_->sink) {
        // A null sink drops the entry.
        state_->sink->log(OSLogEntry{state_->subsystem, state_->category, type, message});
    }
}

bool OSLog::signpostsEnabled() const noexcept {
    // A null sink counts as disabled, so the sink is never asked.
    return state_->sink && state_->sink->signpostsEnabled();
}

void OSLog::emitSignpost(OSSignpostType type, std::string_view name, OSSignpostID id,
                         std::string_view message) const noexcept {
    if (state_->sink) {
        // Only the ID's raw value reaches the sink.
        state_->sink->signpost(OSSignpostEntry{state_->subsystem, state_->category, type, name, id.rawValue, message});
    }
}

} // namespace platform
