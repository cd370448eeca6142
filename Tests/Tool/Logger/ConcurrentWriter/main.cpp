// Logs numbered lines into a log folder as fast as it can, then waits until they are written: one of the processes
// of the tests that several programs share one log file through its rotations, and through the removal of its
// folder.
//
// Usage: LoggerConcurrentWriter <log folder> <tag> <line count>
//        LoggerConcurrentWriter <log folder> <tag> --for <seconds>
//        LoggerConcurrentWriter <log folder> <tag> --until <stop file>
// The first form logs the given number of lines. The other two log until the time has passed or the stop file
// exists, a batch at a time, each batch written before the next is logged so that the queue of the writer stays
// small however fast the lines come; they print "logged <count>" at the end. Each line is "<tag> <index> " and 150
// times "x".
#include "Logger/FileLogger.hpp"
#include "Logger/FileLoggerImplementation.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace {

constexpr int kBatch = 64;

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s <log folder> <tag> <line count> | --for <seconds> | --until <stop file>\n",
                     argv[0]);
        return 2;
    }
    const auto writer = logger::FileLoggerImplementation::make(argv[1]);
    const logger::FileLogger fileLogger(writer, "UTC");
    const std::string tag = argv[2];
    const std::string padding(150, 'x');
    const auto logLine = [&](int index) {
        fileLogger.log(logger::LogLevel::info, "Child", tag + " " + std::to_string(index) + " " + padding);
    };
    if (argc == 4) {
        const int count = std::stoi(argv[3]);
        for (int index = 0; index < count; ++index) {
            logLine(index);
        }
        return writer->drain(std::chrono::seconds(60)) ? 0 : 1;
    }

    std::function<bool()> done;
    const std::string_view mode = argv[3];
    if (mode == "--for") {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(argv[4]));
        done = [deadline] { return std::chrono::steady_clock::now() >= deadline; };
    } else if (mode == "--until") {
        const std::filesystem::path stopFile = argv[4];
        done = [stopFile] { return std::filesystem::exists(stopFile); };
    } else {
        std::fprintf(stderr, "unknown mode %s\n", argv[3]);
        return 2;
    }
    int logged = 0;
    while (!done()) {
        for (int index = 0; index < kBatch; ++index) {
            logLine(logged++);
        }
        if (!writer->drain(std::chrono::seconds(60))) {
            return 1;
        }
    }
    std::printf("logged %d\n", logged);
    return 0;
}
