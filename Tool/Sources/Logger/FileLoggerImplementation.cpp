#include "Logger/FileLoggerImplementation.hpp"

#include "Logger/FileLoggingLocation.hpp"
#include "Platform/Foundation/DateFormatter.hpp"
#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Runtime/Dispatch.hpp"
#include "Platform/Runtime/Error.hpp"

#include <algorithm>
#include <atomic>
#include <optional>

namespace logger {

using platform::FileSystem;

namespace {

std::atomic<bool> sharedMade{false};

std::mutex sharedExecutorMutex;
std::optional<platform::Executor> sharedExecutor; // guarded by sharedExecutorMutex; read once, by shared()

// A log names users, paths and errors: what the writer makes is its user's alone. The lock holds nothing and lives
// for one rotation; it is made as any file is.
constexpr unsigned kFolderMode = 0700;
constexpr unsigned kLogFileMode = 0600;
constexpr unsigned kLockFileMode = 0666;

// The text after the last dot of a file name; a leading dot starts a hidden name, not an extension.
std::string_view pathExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return name.substr(dot + 1);
}

} // namespace

const std::shared_ptr<FileLoggerImplementation>& FileLoggerImplementation::shared() {
    // Leaked on purpose: lines may still be written while static objects are destroyed at exit.
    static auto* instance = [] {
        const std::lock_guard lock(sharedExecutorMutex);
        auto* made = new std::shared_ptr<FileLoggerImplementation>(
            make(FileLoggingLocation::path(), systemClock(), sharedExecutor.value_or(platform::globalExecutor())));
        sharedMade.store(true, std::memory_order_release);
        return made;
    }();
    return *instance;
}

bool FileLoggerImplementation::setSharedExecutor(platform::Executor executor) {
    const std::lock_guard lock(sharedExecutorMutex);
    if (sharedMade.load(std::memory_order_acquire)) {
        return false;
    }
    sharedExecutor = std::move(executor);
    return true;
}

bool FileLoggerImplementation::drainShared(std::chrono::milliseconds timeout) noexcept {
    if (!sharedMade.load(std::memory_order_acquire)) {
        return true;
    }
    return shared()->drain(timeout);
}

std::shared_ptr<platform::Clock> FileLoggerImplementation::systemClock() {
    return std::shared_ptr<platform::Clock>(std::shared_ptr<platform::Clock>(), &platform::Clock::system());
}

std::shared_ptr<FileLoggerImplementation> FileLoggerImplementation::make(std::string logDir,
                                                                         std::shared_ptr<platform::Clock> clock,
                                                                         platform::Executor executor) {
    return std::make_shared<FileLoggerImplementation>(Private{}, std::move(logDir), std::move(clock),
                                                      std::move(executor));
}

FileLoggerImplementation::FileLoggerImplementation(Private, std::string logDir, std::shared_ptr<platform::Clock> clock,
                                                   platform::Executor executor)
    : logDir_(std::move(logDir)), logName_(std::string(logBaseName).append(".").append(logExtension)),
      logPath_(FileSystem::appendingPathComponent(logDir_, logName_)),
      lockFilePath_(FileSystem::appendingPathComponent(logDir_, logName_ + ".lock")), clock_(std::move(clock)),
      executor_(std::move(executor)) {}

void FileLoggerImplementation::write(std::string line) noexcept {
    bool post = false;
    try {
        const std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(line));
        ++linesQueued_;
        // A writer at work takes this line before it stops.
        post = !jobPosted_ && !writing_;
        jobPosted_ = jobPosted_ || post;
    } catch (...) {
        // Out of memory: the line is lost, the caller goes on.
        return;
    }
    if (post) {
        postWritingJob();
    }
}

void FileLoggerImplementation::postWritingJob() noexcept {
    try {
        platform::post(executor_, [self = shared_from_this()] { self->writeQueued(); });
    } catch (...) {
        // Out of memory: the lines stay queued and the next line posts again.
        const std::lock_guard lock(queueMutex_);
        jobPosted_ = false;
    }
}

void FileLoggerImplementation::writeQueued() noexcept {
    std::unique_lock lock(queueMutex_);
    jobPosted_ = false;
    if (!writing_) {
        writeAllQueued(lock);
    }
}

void FileLoggerImplementation::writeAllQueued(std::unique_lock<std::mutex>& lock) noexcept {
    writing_ = true;
    while (!queue_.empty()) {
        batch_.swap(queue_);
        lock.unlock();
        for (const std::string& line : batch_) {
            writeLine(line);
        }
        lock.lock();
        linesDone_ += batch_.size();
        batch_.clear();
        if (drainWaiters_ > 0) {
            drained_.notify_all();
        }
    }
    writing_ = false;
}

bool FileLoggerImplementation::drain(std::chrono::milliseconds timeout) noexcept {
    try {
        std::unique_lock lock(queueMutex_);
        // Lines are written in the order they were queued, so once as many are done as were queued now, these are.
        const std::uint64_t target = linesQueued_;
        if (!writing_ && linesDone_ < target) {
            writeAllQueued(lock);
        }
        ++drainWaiters_;
        const bool done = drained_.wait_for(lock, timeout, [&] { return linesDone_ >= target; });
        --drainWaiters_;
        return done;
    } catch (...) {
        return false;
    }
}

void FileLoggerImplementation::writeLine(std::string_view line) noexcept {
    try {
        platform::FileHandle* stream = currentStream();
        // A failed write cannot be reported to anyone; the line is lost, whole: a part of it that got in before the
        // disk was full is taken back, or the next line would be glued to it.
        if (stream != nullptr && FileSystem::tryAppendAll(*stream, line)) {
            ++linesSinceLinkCheck_;
        }
    } catch (...) {
        // Out of memory: the line is lost and the next one starts afresh.
    }
}

platform::FileHandle* FileLoggerImplementation::currentStream() {
    if (log_ && (linesSinceLinkCheck_ >= linesPerLinkCheck || now() - lastLinkCheck_ >= linkCheckInterval) &&
        !checkLinked()) {
        return nullptr;
    }
    if (!log_) {
        openLog();
        if (!log_) {
            return nullptr;
        }
    }
    if (currentSize() > maxLogSize) {
        rotateIfNeeded();
        // Still over the limit means the rotation did not happen (another process holds the lock).
        if (!log_ || currentSize() > logOverflowLimit) {
            return nullptr;
        }
    }
    return &log_;
}

std::uint64_t FileLoggerImplementation::currentSize() {
    // Every process appends at the end, so the end is the size, with what others appended a moment ago. Something
    // at the log's name that has no end to seek to (a pipe) has its size as the kernel gives it.
    if (const std::optional<std::uint64_t> end = FileSystem::trySeekToEnd(log_)) {
        return *end;
    }
    return FileSystem::size(log_);
}

bool FileLoggerImplementation::checkLinked() {
    const std::optional<platform::FileAttributes> attributes = FileSystem::tryAttributesOfFile(log_);
    if (!attributes) {
        return false;
    }
    linesSinceLinkCheck_ = 0;
    lastLinkCheck_ = now();
    if (attributes->linkCount == 0) {
        // The file was removed, most likely with its folder. Lines appended to it would reach no one, and no
        // rotation would ever move this process off it: the folder is gone, so the lock cannot be made. Let it go;
        // opening again makes the folder and the file anew.
        log_.reset();
    }
    return true;
}

void FileLoggerImplementation::openLog() {
    if (!FileSystem::fileExists(logDir_) && !FileSystem::tryCreateDirectory(logDir_, true, kFolderMode)) {
        return;
    }
    // Without a descriptor the next line opens again, rather than losing every later line.
    std::optional<platform::FileHandle> opened = FileSystem::tryOpenForAppending(logPath_, kLogFileMode);
    if (!opened) {
        log_.reset();
        return;
    }
    log_ = std::move(*opened);
    if (!checkLinked()) {
        log_.reset();
    }
}

void FileLoggerImplementation::rotateIfNeeded() {
    std::optional<platform::FileHandle> lock = FileSystem::tryCreateExclusively(lockFilePath_, kLockFileMode);
    if (!lock) {
        removeStaleLock();
        return;
    }
    const std::optional<platform::FileAttributes> attributes = FileSystem::tryAttributesOfItem(logPath_);
    if (attributes && attributes->size > maxLogSize) {
        // The process's own locale and zone, as they are now.
        const platform::DateFormatter stampFormatter("yyyyMMddHHmmss");
        const std::string rotatedName =
            std::string(logBaseName).append("-").append(stampFormatter.string(now())).append(".").append(logExtension);
        // When it fails, most likely a rotation earlier in the same second took the name; a later line tries again.
        FileSystem::tryMoveItemWithoutReplacing(logPath_, FileSystem::appendingPathComponent(logDir_, rotatedName));
        pruneOldLogs();
    }
    // Also without a rotation here: another process may have rotated the file this process still writes to.
    openLog();
    lock.reset();
    FileSystem::tryRemoveFile(lockFilePath_);
}

void FileLoggerImplementation::pruneOldLogs() {
    std::optional<std::vector<std::string>> listed = FileSystem::tryContentsOfDirectory(logDir_);
    if (!listed) {
        return;
    }
    std::vector<std::string>& names = *listed;
    std::erase_if(names,
                  [this](const std::string& name) { return pathExtension(name) != logExtension || name == logName_; });
    if (names.size() <= maxLogs) {
        return;
    }
    // Time stamps of a fixed width sort by their digits: the greatest names are the newest.
    std::sort(names.begin(), names.end(), std::greater<>());
    for (std::size_t index = maxLogs; index < names.size(); ++index) {
        // Files only: an entry that is a folder stays, whatever its name.
        FileSystem::tryRemoveFile(FileSystem::appendingPathComponent(logDir_, names[index]));
    }
}

void FileLoggerImplementation::removeStaleLock() {
    // The entry's own age: a link is not followed, whatever it points to says nothing about the lock. One that is
    // gone already has no age.
    const std::optional<platform::FileAttributes> entry = FileSystem::tryAttributesOfEntry(lockFilePath_);
    if (entry && now() - entry->creationDate > maxLockTime) {
        // Whatever it is: a link or a folder left at the lock's name would block every rotation for good.
        FileSystem::tryRemoveItem(lockFilePath_);
    }
}

} // namespace logger
