#pragma once
#include "Platform/Runtime/Error.hpp"

#include <string>

namespace platform {

// A failed file-system call: the errno it reported and what was being done to which path. Thrown by FileSystem;
// a plain value that any thread may read.
class FileSystemError : public Error {
public:
    FileSystemError(int code, std::string operation, std::string path);

    std::string domain() const override { return "NSPOSIXErrorDomain"; }
    std::int64_t code() const override { return code_; }
    std::string localizedDescription() const override;

    const std::string& operation() const noexcept { return operation_; }
    const std::string& path() const noexcept { return path_; }

private:
    int code_;
    std::string operation_;
    std::string path_;
};

} // namespace platform
