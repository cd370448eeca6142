#pragma once
#include <string>

namespace logger {

// Where the log files live: Library/Quillon/Logs in the user's home folder, fixed at first use.
class FileLoggingLocation {
public:
    FileLoggingLocation() = delete;
    static const std::string& path();
};

} // namespace logger
