#pragma once
#include "Logger/LogLevel.hpp"
#include "Platform/Foundation/DateFormatter.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace logger {

class FileLoggerImplementation;

// Turns one message into one log file line and hands it to a file log writer; one per Logger. Its date formatter
// and process id are fixed when it is made. `log` runs on the caller's thread, from many threads at once, and never
// waits for the file.
class FileLogger {
public:
    // Writes through the process-wide writer; dates in the time zone current now.
    FileLogger();
    // Writes through `writer`, taking the time of each line from the writer's clock. An empty zone identifier means
    // the time zone current now.
    explicit FileLogger(std::shared_ptr<FileLoggerImplementation> writer, std::string_view timeZoneIdentifier = {});

    // "[" date "] [" level "] [" category "] [" pid "] " message, and a line feed unless the message ends with one.
    void log(LogLevel level, std::string_view category, std::string_view message) const noexcept;

private:
    platform::DateFormatter dateFormatter_;
    std::string pid_;
    std::shared_ptr<FileLoggerImplementation> writer_;
};

} // namespace logger
