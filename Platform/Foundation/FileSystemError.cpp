#include "Platform/Foundation/FileSystemError.hpp"

#include <cstring>

namespace platform {

FileSystemError::FileSystemError(int code, std::string operation, std::string path)
    : code_(code), operation_(std::move(operation)), path_(std::move(path)) {}

std::string FileSystemError::localizedDescription() const {
    char buffer[256];
    // The GNU strerror_r returns a pointer that may or may not be the buffer.
    const char* text = strerror_r(code_, buffer, sizeof buffer);
    return operation_ + " " + path_ + ": " + text;
}

} // namespace platform
