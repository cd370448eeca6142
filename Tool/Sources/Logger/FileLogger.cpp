/*
 * Formats one log line per call: a bracketed time from the writer's clock, then the level, the
 * category and the process id, then the message. The finished string is passed to the shared or
 * supplied writer.
 */
#include "Logger/FileLogger.hpp"

#include "Logger/FileLoggerImplementation.hpp"
#include "Platform/Foundation/ProcessIdentifier.hpp"

namespace logger {

namespace {

constexpr std::string_view kDatePattern = "yyyy-MM-dd'T'HH:mm:ss.SSSZZZZZ";

} // namespace

FileLogger::FileLogger() : FileLogger(FileLoggerImplementation::shared()) {}

FileLogger::FileLogger(std::shared_ptr<FileLoggerImplementation> writer, std::string_view timeZoneIdentifier)
    : dateFormatter_(kDatePattern, "en_US_POSIX", timeZoneIdentifier),
      pid_(std::to_string(platform::processIdentifier())), writer_(std::move(writer)) {}

void FileLogger::log(LogLevel level, std::string_view category, std::string_view message) const noexcept {
    try {
        const std::string_view levelText = rawValue(level);
        std::string line;
        // The 48 extra characters cover the date and the bracket separators on top of the variable
        // parts, so the line is usually built without regrowing.
        line.reserve(48 + levelText.size() + category.size() + pid_.size() + message.size());
        line += '[';
        dateFormatter_.appendString(line, writer_->now());
        line += "] [";
        line += levelText;
        line += "] [";
        line += category;
        line += "] [";
        line += pid_;
        line += "] ";
        line += message;
        // An empty message still gets a line feed, so each call ends exactly one line: "" gives
        // "... [pid] " followed by "\n".
        if (message.empty() || message.back() != '\n') {
            line += '\n';
        }
        writer_->write(std::move(line));
    } catch (...) {
        // Out of memory: the line is lost, the caller goes on.
    }
}

} // namespace logger
