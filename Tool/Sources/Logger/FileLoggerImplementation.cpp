#include "Logger/FileLoggerImplementation.hpp"

#include "Logger/FileLoggingLocation.hpp"
#include "Platform/Foundation/DateFormatter.hpp"
#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Runtime/Error.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <future>

namespace logger {

using platform::FileSystem;

namespace {

std::atomic<bool> sharedMade{false};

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
        auto* made = new std::shared_ptr<FileLoggerImplementation>(make(FileLoggingLocation::path()));
        sharedMade.store(true, std::memory_order_release);
        return made;
    }();
    return *instance;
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
                                                                         std::shared_ptr<platform::Clock> clock) {
    return std::make_shared<FileLoggerImplementation>(Private{}, std::move(logDir), std::move(clock));
}

FileLoggerImplementation::FileLoggerImplementation(Private, std::string logDir,
                                                   std::shared_ptr<platform::Clock> clock)
    : logDir_(std::move(logDir)), logName_(std::string(logBaseName).append(".").append(logExtension)),
      logPath_(FileSystem::appendingPathComponent(logDir_, logName_)),
      lockFilePath_(FileSystem::appendingPathComponent(logDir_, logName_ + ".lock")), clock_(std::move(clock)),
      strand_(platform::makeStrand()) {}

void FileLoggerImplementation::write(std::string line) noexcept {
    try {
        boost::asio::post(strand_, [self = shared_from_this(), line = std::move(line)] { self->writeLine(line); });
    } catch (...) {
        // Out of memory: the line is lost, the caller goes on.
    }
}

bool FileLoggerImplementation::drain(std::chrono::milliseconds timeout) noexcept {
    try {
        // The strand runs its work in the order it was posted, so this runs after every line posted before it.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> written = done->get_future();
        boost::asio::post(strand_, [done] { done->set_value(); });
        return written.wait_for(timeout) == std::future_status::ready;
    } catch (...) {
        return false;
    }
}

void FileLoggerImplementation::writeLine(std::string_view line) noexcept {
    try {
        if (platform::FileHandle* stream = currentStream()) {
            // A failed write cannot be reported to anyone; the line is lost, whole: a part of it that got in before
            // the disk was full is taken back, or the next line would be glued to it.
            FileSystem::appendAll(*stream, line);
            knownSize_ += line.size();
            ++linesSinceSizeQuery_;
        }
    } catch (...) {
    }
}

platform::FileHandle* FileLoggerImplementation::currentStream() {
    if (log_ && (linesSinceSizeQuery_ >= linesPerSizeQuery || now() - lastSizeQuery_ >= sizeQueryInterval)) {
        querySize();
    }
    if (!log_) {
        openLog();
        if (!log_) {
            return nullptr;
        }
    }
    // Files only grow, so a known size over the limit is over it for sure.
    if (knownSize_ > maxLogSize) {
        rotateIfNeeded();
        if (!log_) {
            return nullptr;
        }
        querySize();
        // Still over the limit means the rotation did not happen (another process holds the lock).
        if (!log_ || knownSize_ > logOverflowLimit) {
            return nullptr;
        }
    }
    return &log_;
}

void FileLoggerImplementation::querySize() {
    const platform::FileAttributes attributes = FileSystem::attributesOfFile(log_);
    knownSize_ = attributes.size;
    linesSinceSizeQuery_ = 0;
    lastSizeQuery_ = now();
    if (attributes.linkCount == 0) {
        // The file was removed, most likely with its folder. Lines appended to it would reach no one, and no
        // rotation would ever move this process off it: the folder is gone, so the lock cannot be made. Let it go;
        // opening again makes the folder and the file anew.
        log_.reset();
    }
}

void FileLoggerImplementation::openLog() {
    if (!FileSystem::fileExists(logDir_)) {
        try {
            FileSystem::createDirectory(logDir_, true);
        } catch (const platform::Error&) {
            return;
        }
    }
    try {
        log_ = FileSystem::openForAppending(logPath_);
        querySize();
    } catch (const platform::Error&) {
        // Without a descriptor the next line opens again, rather than losing every later line.
        log_.reset();
    }
}

void FileLoggerImplementation::rotateIfNeeded() {
    platform::FileHandle lock;
    try {
        lock = FileSystem::createExclusively(lockFilePath_, 0666);
    } catch (const platform::Error&) {
        removeStaleLock();
        return;
    }
    std::uint64_t size = 0;
    try {
        size = FileSystem::attributesOfItem(logPath_).size;
    } catch (const platform::Error&) {
    }
    if (size > maxLogSize) {
        // The process's own locale and zone, as they are now.
        const platform::DateFormatter stampFormatter("yyyyMMddHHmmss");
        const std::string rotatedName =
            std::string(logBaseName).append("-").append(stampFormatter.string(now())).append(".").append(logExtension);
        try {
            FileSystem::moveItemWithoutReplacing(logPath_, FileSystem::appendingPathComponent(logDir_, rotatedName));
        } catch (const platform::Error&) {
            // Most likely a rotation earlier in the same second took the name; a later line tries again.
        }
        pruneOldLogs();
    }
    // Also without a rotation here: another process may have rotated the file this process still writes to.
    openLog();
    lock.reset();
    try {
        FileSystem::removeFile(lockFilePath_);
    } catch (const platform::Error&) {
    }
}

void FileLoggerImplementation::pruneOldLogs() {
    std::vector<std::string> names;
    try {
        names = FileSystem::contentsOfDirectory(logDir_);
    } catch (const platform::Error&) {
        return;
    }
    std::erase_if(names, [this](const std::string& name) {
        return pathExtension(name) != logExtension || name == logName_;
    });
    if (names.size() <= maxLogs) {
        return;
    }
    // Time stamps of a fixed width sort by their digits: the greatest names are the newest.
    std::sort(names.begin(), names.end(), std::greater<>());
    for (std::size_t index = maxLogs; index < names.size(); ++index) {
        try {
            // Files only: an entry that is a folder stays, whatever its name.
            FileSystem::removeFile(FileSystem::appendingPathComponent(logDir_, names[index]));
        } catch (const platform::Error&) {
        }
    }
}

void FileLoggerImplementation::removeStaleLock() {
    const auto current = now();
    auto created = current;
    try {
        created = FileSystem::attributesOfItem(lockFilePath_).creationDate;
    } catch (const platform::Error&) {
    }
    if (current - created > maxLockTime) {
        try {
            FileSystem::removeFile(lockFilePath_);
        } catch (const platform::Error&) {
        }
    }
}

} // namespace logger
