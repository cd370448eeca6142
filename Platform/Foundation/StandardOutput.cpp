#include "Platform/Foundation/StandardOutput.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include <unistd.h>

namespace platform {

namespace {

void writeAll(const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

} // namespace

void writeLineToStandardOutput(std::string_view text) noexcept {
    // Short lines are joined with their line feed on the stack; longer ones need the heap, and when that fails the
    // line is still written, in two parts.
    constexpr std::size_t stackSize = 1024;
    if (text.size() < stackSize) {
        char buffer[stackSize];
        if (!text.empty()) {
            std::memcpy(buffer, text.data(), text.size());
        }
        buffer[text.size()] = '\n';
        writeAll(buffer, text.size() + 1);
        return;
    }
    try {
        std::string line;
        line.reserve(text.size() + 1);
        line.append(text);
        line.push_back('\n');
        writeAll(line.data(), line.size());
    } catch (...) {
        writeAll(text.data(), text.size());
        writeAll("\n", 1);
    }
}

} // namespace platform
