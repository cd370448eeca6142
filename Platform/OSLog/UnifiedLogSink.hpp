#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {

enum class OSLogType : std::uint8_t { debug, info, error };

enum class OSSignpostType : std::uint8_t { intervalBegin, intervalEnd, event };

// One unified-log entry as the caller hands it over; the views live only for the call.
struct OSLogEntry {
    std::string_view subsystem;
    std::string_view category;
    OSLogType type = OSLogType::info;
    std::string_view message;
};

// One signpost as the caller hands it over; the views live only for the call.
struct OSSignpostEntry {
    std::string_view subsystem;
    std::string_view category;
    OSSignpostType type = OSSignpostType::event;
    std::string_view name;
    std::uint64_t signpostID = 0;
    std::string_view message;
};

// Where unified-log entries and signposts go. Called on the logging thread, from many threads at once: an
// implementation copies what it keeps, returns at once, never blocks on I/O and never throws. The process-wide
// default forwards to the systemd journal (JournalLogSink); tests install a recording one.
class UnifiedLogSink {
public:
    virtual ~UnifiedLogSink() = default;

    virtual void log(const OSLogEntry& entry) noexcept = 0;
    virtual void signpost(const OSSignpostEntry& entry) noexcept = 0;
    // Whether signposts are worth emitting at all (for the journal: whether one listens).
    virtual bool signpostsEnabled() const noexcept = 0;

    // The process-wide default: the journal at its usual socket, made on first use and never destroyed.
    static std::shared_ptr<UnifiedLogSink> system();
};

} // namespace platform
