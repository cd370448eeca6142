#pragma once
#include "Platform/OSLog/OSSignpostID.hpp"
#include "Platform/OSLog/UnifiedLogSink.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// A unified-log handle: a subsystem and a category bound to a sink. Copies share one immutable state, so a handle
// is cheap to pass around and safe to use from any thread. Making an entry is an in-memory step on the caller's
// thread; the sink forwards it later.
class OSLog {
public:
    // On the process-wide sink.
    OSLog(std::string subsystem, std::string category);
    OSLog(std::string subsystem, std::string category, std::shared_ptr<UnifiedLogSink> sink);

    const std::string& subsystem() const noexcept;
    const std::string& category() const noexcept;
    const std::shared_ptr<UnifiedLogSink>& sink() const noexcept;

    // The message goes as it is, never redacted.
    void log(OSLogType type, std::string_view message) const noexcept;

    bool signpostsEnabled() const noexcept;
    void emitSignpost(OSSignpostType type, std::string_view name, OSSignpostID id,
                      std::string_view message) const noexcept;

private:
    struct State;
    std::shared_ptr<const State> state_;
};

} // namespace platform
