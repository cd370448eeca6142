#pragma once
#include "Platform/OSLog/UnifiedLogSink.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// A unified log sink that keeps every entry and signpost in memory for a test to inspect. Signposts are enabled
// unless the test turns them off. Every member may be called from any thread.
class RecordingLogSink final : public UnifiedLogSink {
public:
    struct Entry {
        std::string subsystem;
        std::string category;
        OSLogType type;
        std::string message;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    struct Signpost {
        std::string subsystem;
        std::string category;
        OSSignpostType type;
        std::string name;
        std::uint64_t signpostID;
        std::string message;
        friend bool operator==(const Signpost&, const Signpost&) = default;
    };

    void log(const OSLogEntry& entry) noexcept override;
    void signpost(const OSSignpostEntry& entry) noexcept override;
    bool signpostsEnabled() const noexcept override { return enabled_.load(); }

    void setSignpostsEnabled(bool enabled) { enabled_.store(enabled); }
    std::vector<Entry> entries() const;
    std::vector<Signpost> signposts() const;

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::vector<Signpost> signposts_;
    std::atomic<bool> enabled_{true};
};

} // namespace platform
