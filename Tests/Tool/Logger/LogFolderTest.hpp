#pragma once
// A log folder in a temporary place with a writer of its own on a hand-driven clock.
#include "Logger/FileLogger.hpp"
#include "Logger/FileLoggerImplementation.hpp"
#include "Platform/Foundation/DateFormatter.hpp"
#include "Platform/Foundation/ProcessIdentifier.hpp"
#include "Tests/Support/ManualClock.hpp"
#include "Tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace logger {

class LogFolderTest : public testing::Test {
protected:
    static constexpr const char* kCategory = "Test";

    LogFolderTest() { useClockStartingAt(platform::ManualClock::defaultStart()); }

    // Makes a new writer (and line formatter) on a clock starting at `start`.
    void useClockStartingAt(std::chrono::system_clock::time_point start) {
        clock_ = std::make_shared<platform::ManualClock>(start);
        writer_ = FileLoggerImplementation::make(dir_, clock_);
        fileLogger_.emplace(writer_, "UTC");
    }

    // Logs one line and waits until the writer is done with it.
    void log(std::string_view message, LogLevel level = LogLevel::info) {
        fileLogger_->log(level, kCategory, message);
        ASSERT_TRUE(writer_->drain(std::chrono::seconds(5)));
    }

    // The line `message` makes at the clock's current time, in the category `lineCategory_`.
    std::string lineFor(std::string_view message, LogLevel level = LogLevel::info) const {
        const platform::DateFormatter dates("yyyy-MM-dd'T'HH:mm:ss.SSSZZZZZ", "en_US_POSIX", "UTC");
        std::string line = "[" + dates.string(clock_->now()) + "] [" + std::string(rawValue(level)) + "] [" +
                           lineCategory_ + "] [" + std::to_string(platform::processIdentifier()) + "] " +
                           std::string(message);
        if (line.back() != '\n') {
            line += '\n';
        }
        return line;
    }

    // The name a rotation at the clock's current time gives.
    std::string rotatedName() const {
        return "quillon-for-xcode-" + platform::DateFormatter("yyyyMMddHHmmss").string(clock_->now()) + ".log";
    }

    std::string path(std::string_view name) const { return (std::filesystem::path(dir_) / name).string(); }
    std::string logPath() const { return path("quillon-for-xcode.log"); }
    std::string lockPath() const { return path("quillon-for-xcode.log.lock"); }

    std::string read(std::string_view name) const {
        std::ifstream file(path(name), std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // The text after a sparse head of `skip` bytes.
    std::string readAfter(std::string_view name, std::uint64_t skip) const { return read(name).substr(skip); }
    std::uint64_t size(std::string_view name) const { return std::filesystem::file_size(path(name)); }
    bool exists(std::string_view name) const { return std::filesystem::exists(path(name)); }

    void makeFolder() const { std::filesystem::create_directories(dir_); }
    // A sparse file of the given size: big files without writing megabytes.
    void makeFile(std::string_view name, std::uint64_t bytes) const {
        makeFolder();
        std::ofstream(path(name), std::ios::binary | std::ios::app).close();
        std::filesystem::resize_file(path(name), bytes);
    }

    static std::vector<std::string> sorted(std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    }

    // The entries of the log folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    platform::TemporaryDirectory root_{"quillon-logs"};
    std::string dir_ = root_.file("Library/Quillon/Logs");
    std::shared_ptr<platform::ManualClock> clock_;
    std::shared_ptr<FileLoggerImplementation> writer_;
    std::optional<FileLogger> fileLogger_;
    std::string lineCategory_ = kCategory;
};

} // namespace logger
