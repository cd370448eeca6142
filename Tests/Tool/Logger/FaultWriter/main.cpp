// Logs into a log folder on a disk that the test makes full, and changes that disk between its lines: the writer side
// of the tests that a full disk costs whole lines and nothing else. The test starts it under a file-size limit (with
// SIGXFSZ ignored) or on a small tmpfs of a mount namespace of its own, which only this process sees; so the program
// also reports what the file holds.
//
// Usage: LoggerFaultWriter <log folder> <step>...
// Steps, run in order:
//   log:<tag>:<count>  logs <count> lines "<tag> <index> " followed by 150 times "x", and waits until they are written
//   fill:<path>        writes zeros into a new file at <path> until the disk is full
//   remove:<path>      removes the file at <path> (room again)
//   truncate           empties the log file (room again)
//   size               prints "size <bytes of the log file>"
//   cat                prints each line of the log file as "line <text>", a last piece without a line feed as
//                      "tail <text>", then "end"
// Exits with 0 when every step ran.
#include "Logger/FileLogger.hpp"
#include "Logger/FileLoggerImplementation.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

bool logLines(const logger::FileLogger& fileLogger, logger::FileLoggerImplementation& writer, std::string_view spec) {
    const std::size_t colon = spec.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const std::string tag(spec.substr(0, colon));
    const int count = std::stoi(std::string(spec.substr(colon + 1)));
    const std::string padding(150, 'x');
    for (int index = 0; index < count; ++index) {
        fileLogger.log(logger::LogLevel::info, "Child", tag + " " + std::to_string(index) + " " + padding);
    }
    return writer.drain(std::chrono::seconds(60));
}

void fill(const std::string& path) {
    std::ofstream file(path, std::ios::binary);
    const std::string zeros(4096, '\0');
    while (file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()))) {
    }
}

void printLines(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    const std::string content = text.str();
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            std::printf("tail %s\n", content.substr(start).c_str());
            break;
        }
        std::printf("line %s\n", content.substr(start, end - start).c_str());
        start = end + 1;
    }
    std::printf("end\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <log folder> <step>...\n", argv[0]);
        return 2;
    }
    const auto writer = logger::FileLoggerImplementation::make(argv[1]);
    const logger::FileLogger fileLogger(writer, "UTC");
    for (int index = 2; index < argc; ++index) {
        const std::string_view step = argv[index];
        std::error_code ignored;
        if (step.starts_with("log:")) {
            if (!logLines(fileLogger, *writer, step.substr(4))) {
                std::fprintf(stderr, "bad or unfinished step %s\n", argv[index]);
                return 1;
            }
        } else if (step.starts_with("fill:")) {
            fill(std::string(step.substr(5)));
        } else if (step.starts_with("remove:")) {
            std::filesystem::remove(std::string(step.substr(7)), ignored);
        } else if (step == "truncate") {
            std::filesystem::resize_file(writer->logPath(), 0, ignored);
        } else if (step == "size") {
            std::printf("size %ju\n", static_cast<std::uintmax_t>(std::filesystem::file_size(writer->logPath())));
        } else if (step == "cat") {
            printLines(writer->logPath());
        } else {
            std::fprintf(stderr, "unknown step %s\n", argv[index]);
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
