#pragma once
#include "Platform/OSLog/UnifiedLogSink.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// Forwards unified-log entries and signposts to the systemd journal. The caller's thread only encodes the entry in
// the journal's native datagram format and queues it; one background thread of the sink sends the queued datagrams
// without blocking. Entries are dropped while no journal listens, when the journal's socket is full, and when the
// queue already holds `capacity` datagrams, so logging never waits for the journal. The sink probes the socket again
// every `retryPeriod` while it is unreachable. Owned by shared pointers; destroying it stops and joins its thread.
class JournalLogSink : public UnifiedLogSink {
public:
    static constexpr const char* defaultSocketPath = "/run/systemd/journal/socket";

    explicit JournalLogSink(std::string socketPath = defaultSocketPath, std::size_t capacity = 4096,
                            std::chrono::milliseconds retryPeriod = std::chrono::seconds(5));
    ~JournalLogSink() override;
    JournalLogSink(const JournalLogSink&) = delete;
    JournalLogSink& operator=(const JournalLogSink&) = delete;

    void log(const OSLogEntry& entry) noexcept override;
    void signpost(const OSSignpostEntry& entry) noexcept override;
    bool signpostsEnabled() const noexcept override { return isReachable(); }

    // Whether the last attempt to reach the journal succeeded.
    bool isReachable() const noexcept { return reachable_.load(std::memory_order_relaxed); }

    // The journal's native-protocol datagram of an entry: the fields MESSAGE, PRIORITY, SYSLOG_IDENTIFIER,
    // SUBSYSTEM and CATEGORY, and for signposts SIGNPOST_TYPE, SIGNPOST_ID and SIGNPOST_NAME.
    static std::string encode(const OSLogEntry& entry);
    static std::string encode(const OSSignpostEntry& entry);

private:
    void enqueue(std::string datagram) noexcept;
    void run();
    bool connect();
    void disconnect();
    void send(const std::string& datagram);

    const std::string socketPath_;
    const std::size_t capacity_;
    const std::chrono::milliseconds retryPeriod_;
    std::atomic<bool> reachable_{false};

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::string> queue_; // guarded by mutex_
    bool waiting_ = false;           // guarded by mutex_: the thread sleeps and needs a notification
    bool stopping_ = false;          // guarded by mutex_

    int socket_ = -1; // the background thread's alone, after the constructor's first probe
    std::thread thread_;
};

} // namespace platform
