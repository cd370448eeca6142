#pragma once
// Running a helper program to its end: the child-process part of the platform (what NSTask does for a tool that
// waits for its child).
#include "Platform/Runtime/Error.hpp"

#include <map>
#include <string>
#include <vector>

namespace platform {

// A child that could not be started, or arguments that cannot be handed to one. The code is the errno value and the
// description the system's text for it, so a caller can show it to the user unchanged.
class SubprocessError : public Error {
public:
    SubprocessError(int code, std::string description);
    std::string domain() const override { return "NSPOSIXErrorDomain"; }
    std::int64_t code() const override { return code_; }
    std::string localizedDescription() const override { return description_; }

private:
    int code_;
    std::string description_;
};

// How a child ended: by exiting with a status, or killed by a signal it did not handle.
struct SubprocessTermination {
    enum class Reason { exit, uncaughtSignal };
    Reason reason = Reason::exit;
    // The exit status, or the number of the signal.
    int status = 0;

    bool succeeded() const { return reason == Reason::exit && status == 0; }
    friend bool operator==(const SubprocessTermination&, const SubprocessTermination&) = default;
};

// Starts one child program and blocks the calling thread until it ends. The child gets the given argument vector (the
// executable path as its first element, then the arguments, never through a shell) and exactly the given environment;
// its standard input and standard error are the caller's, its standard output goes to a pipe that is read and thrown
// away while waiting, so a chatty child never blocks and nothing it prints is shown. No other descriptor of the
// process reaches the child. The waiting ends when the child ends, even when a program it started in the background
// still holds the pipe. Stateless: callable from any thread, several at once.
class Subprocess {
public:
    using Environment = std::map<std::string, std::string>;

    // Throws SubprocessError when the child cannot be started (the executable is missing, not executable, no process
    // or descriptor can be made) or when an argument, a variable name or a value cannot be passed to it (an embedded
    // NUL, a name that is empty or holds "=").
    static SubprocessTermination run(const std::string& executablePath, const std::vector<std::string>& arguments,
                                     const Environment& environment);
};

} // namespace platform
