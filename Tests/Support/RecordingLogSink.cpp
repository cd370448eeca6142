/*
 * Each log entry and signpost is copied under one mutex into owned strings and kept in arrival
 * order. Readers get a snapshot copy taken under the same mutex.
 */
#include "Tests/Support/RecordingLogSink.hpp"

namespace platform {

void RecordingLogSink::log(const OSLogEntry& entry) noexcept {
    std::lock_guard lock(mutex_);
    // The strings are copied, so the record stays valid after the entry's own storage goes away.
    entries_.push_back(
        Entry{std::string(entry.subsystem), std::string(entry.category), entry.type, std::string(entry.message)});
}

void RecordingLogSink::signpost(const OSSignpostEntry& entry) noexcept {
    std::lock_guard lock(mutex_);
    // The signpost is recorded here whatever the enabled flag says.
    signposts_.push_back(Signpost{std::string(entry.subsystem), std::string(entry.category), entry.type,
                                  std::string(entry.name), entry.signpostID, std::string(entry.message)});
}

std::vector<RecordingLogSink::Entry> RecordingLogSink::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<RecordingLogSink::Signpost> RecordingLogSink::signposts() const {
    std::lock_guard lock(mutex_);
    return signposts_;
}

} // namespace platform
