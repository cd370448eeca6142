// Logs numbered lines into a log folder as fast as it can, then waits until they are written: one of the processes
// of the test that several programs share one log file through its rotations.
//
// Usage: LoggerConcurrentWriter <log folder> <tag> <line count>
#include "Logger/FileLogger.hpp"
#include "Logger/FileLoggerImplementation.hpp"

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <log folder> <tag> <line count>\n", argv[0]);
        return 2;
    }
    const auto writer = logger::FileLoggerImplementation::make(argv[1]);
    const logger::FileLogger fileLogger(writer, "UTC");
    const std::string tag = argv[2];
    const int count = std::stoi(argv[3]);
    const std::string padding(150, 'x');
    for (int index = 0; index < count; ++index) {
        fileLogger.log(logger::LogLevel::info, "Child", tag + " " + std::to_string(index) + " " + padding);
    }
    return writer->drain(std::chrono::seconds(60)) ? 0 : 1;
}
