#pragma once
#include "Platform/Foundation/FileHandle.hpp"
#include "Platform/Runtime/Clock.hpp"
#include "Platform/Runtime/Executor.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace logger {

// The one writer of the log file in a process (an actor). It appends lines to quillon-for-xcode.log in its folder,
// moves the file aside under a time-stamped name when it grows past 5,000,000 bytes, keeps at most ten such files,
// and drops lines while its file is over 10,000,000 bytes and cannot be rotated. Several processes share the file:
// each line is one write(2) on an O_APPEND descriptor, and a lock file made with O_CREAT|O_EXCL lets only one
// process rotate at a time.
//
// Owned by shared pointers (the process-wide instance is never destroyed). Every operation but `write` and `drain`
// runs on its strand over the global pool, one line at a time; `write` only posts the line there.
class FileLoggerImplementation : public std::enable_shared_from_this<FileLoggerImplementation> {
public:
    static constexpr std::string_view logBaseName = "quillon-for-xcode";
    static constexpr std::string_view logExtension = "log";
    static constexpr std::uint64_t maxLogSize = 5'000'000;
    static constexpr std::uint64_t logOverflowLimit = 10'000'000;
    static constexpr std::size_t maxLogs = 10;
    static constexpr std::chrono::seconds maxLockTime{3600};
    // The size of the open file is a system call away, which costs as much as writing the line. A burst of lines
    // asks for it once every `linesPerSizeQuery` lines; in between it is the last answer plus what this process has
    // appended, so only other processes' appends are seen late. After a pause of `sizeQueryInterval` the next line
    // asks again, so a process that logs now and then sees every change at once.
    static constexpr int linesPerSizeQuery = 16;
    static constexpr std::chrono::milliseconds sizeQueryInterval{100};

    // In FileLoggingLocation::path() with the system clock, made on first use.
    static const std::shared_ptr<FileLoggerImplementation>& shared();
    // Waits, at most `timeout`, until every line handed to the shared writer before this call is written. True when
    // they all were (also when the shared writer was never made). For the process's last moments before _exit.
    static bool drainShared(std::chrono::milliseconds timeout = std::chrono::seconds(1)) noexcept;

    // A writer of its own, for tests and tools: its folder, its clock (line dates, rotation names, the lock's age).
    static std::shared_ptr<FileLoggerImplementation> make(std::string logDir,
                                                          std::shared_ptr<platform::Clock> clock = systemClock());
    // platform::Clock::system(), not owned.
    static std::shared_ptr<platform::Clock> systemClock();

    FileLoggerImplementation(const FileLoggerImplementation&) = delete;
    FileLoggerImplementation& operator=(const FileLoggerImplementation&) = delete;

    const std::string& logDir() const noexcept { return logDir_; }
    const std::string& logName() const noexcept { return logName_; }
    const std::string& logPath() const noexcept { return logPath_; }
    const std::string& lockFilePath() const noexcept { return lockFilePath_; }
    std::chrono::system_clock::time_point now() const { return clock_->now(); }

    // Hands the line to the strand and returns at once; the line is written later, or dropped. Never throws.
    void write(std::string line) noexcept;
    // Waits, at most `timeout`, until every line handed over before this call is written.
    bool drain(std::chrono::milliseconds timeout) noexcept;

private:
    struct Private {};

public:
    FileLoggerImplementation(Private, std::string logDir, std::shared_ptr<platform::Clock> clock);

private:
    // On the strand.
    void writeLine(std::string_view line) noexcept;
    platform::FileHandle* currentStream();
    void openLog();
    void rotateIfNeeded();
    void pruneOldLogs();
    void removeStaleLock();
    void querySize();

    const std::string logDir_;
    const std::string logName_;
    const std::string logPath_;
    const std::string lockFilePath_;
    const std::shared_ptr<platform::Clock> clock_;
    platform::Strand strand_;

    // The file this process appends to; its size is what rotation looks at. Let go once the file has been removed.
    // Touched only on the strand.
    platform::FileHandle log_;
    // What the kernel last said the size of `log_` was, plus the bytes appended since. Only on the strand.
    std::uint64_t knownSize_ = 0;
    int linesSinceSizeQuery_ = 0;
    std::chrono::system_clock::time_point lastSizeQuery_;
};

} // namespace logger
