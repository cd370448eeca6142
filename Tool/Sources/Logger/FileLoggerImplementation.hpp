#pragma once
#include "Platform/Foundation/FileHandle.hpp"
#include "Platform/Runtime/Clock.hpp"
#include "Platform/Runtime/Executor.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace logger {

// The one writer of the log file in a process (an actor). It appends lines to quillon-for-xcode.log in its folder,
// moves the file aside under a time-stamped name when it grows past 5,000,000 bytes, keeps at most ten such files,
// and drops lines while its file is over 10,000,000 bytes and cannot be rotated. Several processes share the file:
// each line is one write(2) on an O_APPEND descriptor, and a lock file made with O_CREAT|O_EXCL lets only one
// process rotate at a time. What it makes is its user's alone (folders 0700, the log 0600); the lock is made for
// everyone, less the umask.
//
// Owned by shared pointers (the process-wide instance is never destroyed). `write` and `drain` run on any thread:
// `write` only queues the line, and hands a writing job to the writer's executor only when the queue was empty and
// nobody is writing. Whoever writes (that job, or a drainer) takes every queued line at once, writes them in order,
// and goes on until the queue is empty; one writes at a time, so every other operation runs one line at a time, as
// on an actor's executor. A drainer that finds nobody writing writes the queue itself: the job may wait behind the
// very handler that drains (a writer on the executor of the thread that ends the process).
class FileLoggerImplementation : public std::enable_shared_from_this<FileLoggerImplementation> {
public:
    static constexpr std::string_view logBaseName = "quillon-for-xcode";
    static constexpr std::string_view logExtension = "log";
    static constexpr std::uint64_t maxLogSize = 5'000'000;
    static constexpr std::uint64_t logOverflowLimit = 10'000'000;
    static constexpr std::size_t maxLogs = 10;
    static constexpr std::chrono::seconds maxLockTime{3600};
    // The size of the open file is taken before every line (one lseek(2)). Whether the file still has a name costs
    // a statx(2), as much as writing the line: a burst of lines asks once every `linesPerLinkCheck` lines, and after
    // a pause of `linkCheckInterval` the next line asks, so a process that logs now and then sees a removal at once.
    static constexpr int linesPerLinkCheck = 16;
    static constexpr std::chrono::milliseconds linkCheckInterval{100};

    // In FileLoggingLocation::path() with the system clock, made on first use, on the executor set before then
    // (the global pool unless set).
    static const std::shared_ptr<FileLoggerImplementation>& shared();
    // The executor of the shared writer, for a program that runs its work on one thread of its own: posted from
    // that thread, the writing job runs there once the handler that logged has returned, without waking another
    // thread. False, and nothing changes, once the shared writer has been made.
    static bool setSharedExecutor(platform::Executor executor);
    // Waits, at most `timeout`, until every line handed to the shared writer before this call is written. True when
    // they all were (also when the shared writer was never made). For the process's last moments before _exit.
    static bool drainShared(std::chrono::milliseconds timeout = std::chrono::seconds(1)) noexcept;

    // A writer of its own, for tests and tools: its folder, its clock (line dates, rotation names, the lock's age).
    static std::shared_ptr<FileLoggerImplementation> make(std::string logDir,
                                                          std::shared_ptr<platform::Clock> clock = systemClock(),
                                                          platform::Executor executor = platform::globalExecutor());
    // platform::Clock::system(), not owned.
    static std::shared_ptr<platform::Clock> systemClock();

    FileLoggerImplementation(const FileLoggerImplementation&) = delete;
    FileLoggerImplementation& operator=(const FileLoggerImplementation&) = delete;

    const std::string& logDir() const noexcept { return logDir_; }
    const std::string& logName() const noexcept { return logName_; }
    const std::string& logPath() const noexcept { return logPath_; }
    const std::string& lockFilePath() const noexcept { return lockFilePath_; }
    std::chrono::system_clock::time_point now() const { return clock_->now(); }

    // Queues the line and returns at once; the line is written later, or dropped. Never throws.
    void write(std::string line) noexcept;
    // Waits, at most `timeout`, until every line handed over before this call is written.
    bool drain(std::chrono::milliseconds timeout) noexcept;

private:
    struct Private {};

public:
    FileLoggerImplementation(Private, std::string logDir, std::shared_ptr<platform::Clock> clock,
                             platform::Executor executor);

private:
    void postWritingJob() noexcept;
    // The writing job, on the executor: writes what is queued unless someone else is writing.
    void writeQueued() noexcept;
    // With queueMutex_ held by `lock` and nobody writing: writes what is queued until nothing is.
    void writeAllQueued(std::unique_lock<std::mutex>& lock) noexcept;

    // In the writing job.
    void writeLine(std::string_view line) noexcept;
    platform::FileHandle* currentStream();
    std::uint64_t currentSize();
    void openLog();
    void rotateIfNeeded();
    void pruneOldLogs();
    void removeStaleLock();
    // False when the file's metadata cannot be read, which leaves the stream as it is.
    bool checkLinked();

    const std::string logDir_;
    const std::string logName_;
    const std::string logPath_;
    const std::string lockFilePath_;
    const std::shared_ptr<platform::Clock> clock_;
    const platform::Executor executor_;

    std::mutex queueMutex_;
    std::condition_variable drained_;
    std::vector<std::string> queue_; // guarded by queueMutex_
    bool jobPosted_ = false;         // guarded: a writing job is posted and has not begun
    bool writing_ = false;           // guarded: the job or a drainer is writing
    std::uint64_t linesQueued_ = 0;  // guarded: every line queued so far
    std::uint64_t linesDone_ = 0;    // guarded: of those, the ones written or dropped
    int drainWaiters_ = 0;           // guarded

    // Only by whoever is writing.
    std::vector<std::string> batch_;
    // The file this process appends to; its size is what rotation looks at. Let go once the file has been removed.
    platform::FileHandle log_;
    int linesSinceLinkCheck_ = 0;
    std::chrono::system_clock::time_point lastLinkCheck_;
};

} // namespace logger
