#pragma once
#include "Platform/Runtime/Error.hpp"

#include <string>

namespace platform {

// Why the workspace could not open an application.
class WorkspaceError : public Error {
public:
    enum class Code : std::int64_t {
        // No folder at the URL, or it is no file URL.
        applicationNotFound = 1,
        // The bundle names no executable (CFBundleExecutable), or no file is there.
        executableNotFound = 2,
        // The executable is there but could not be started (not executable, not a program, no resources).
        launchFailed = 3,
    };

    WorkspaceError(Code code, std::string description);

    std::string domain() const override { return "platform.WorkspaceError"; }
    std::int64_t code() const override { return static_cast<std::int64_t>(code_); }
    std::string localizedDescription() const override { return description_; }
    Code kind() const { return code_; }

private:
    Code code_;
    std::string description_;
};

} // namespace platform
