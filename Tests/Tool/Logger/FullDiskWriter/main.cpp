// Logs into a log folder whose file cannot grow, makes room in the file and logs again: the writer side of the test
// that a full disk costs lines and nothing else. The test starts it with a file-size limit below the size of the log
// file already in the folder and with SIGXFSZ ignored, so every append fails as it does on a full disk.
//
// Usage: LoggerFullDiskWriter <log folder>
// Logs two lines and waits until the writer is done with them, prints the size of the log file then, empties the
// file (room again) and logs one more line. Exits with 0 when every logging call returned and the writer finished
// its lines; what reached the file is the test's to check.
#include "Logger/FileLogger.hpp"
#include "Logger/FileLoggerImplementation.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <log folder>\n", argv[0]);
        return 2;
    }
    const auto writer = logger::FileLoggerImplementation::make(argv[1]);
    const logger::FileLogger fileLogger(writer, "UTC");
    fileLogger.log(logger::LogLevel::info, "Child", "dropped 1");
    fileLogger.log(logger::LogLevel::error, "Child", "dropped 2");
    if (!writer->drain(std::chrono::seconds(60))) {
        return 1;
    }
    std::printf("%ju\n", static_cast<std::uintmax_t>(std::filesystem::file_size(writer->logPath())));
    std::fflush(stdout);
    // Room again: the same open file takes the next line.
    std::filesystem::resize_file(writer->logPath(), 0);
    fileLogger.log(logger::LogLevel::info, "Child", "written");
    return writer->drain(std::chrono::seconds(60)) ? 0 : 1;
}
