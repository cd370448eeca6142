#pragma once
#include "Platform/Foundation/ProcessTerminator.hpp"

#include <atomic>
#include <functional>
#include <mutex>

namespace platform {

// The terminator on Linux: runs its final step (a program installs one at start-up, typically draining the file
// log with a time limit), flushes the C streams and calls _exit. The first caller does this on its own thread;
// every later caller blocks until the process is gone, so that no caller returns into code that would then destroy
// what the exit is meant to leave alone. Thread-safe.
class LinuxProcessTerminator final : public ProcessTerminator {
public:
    using FinalStep = std::function<void()>;

    LinuxProcessTerminator() = default;
    explicit LinuxProcessTerminator(FinalStep finalStep) : finalStep_(std::move(finalStep)) {}
    LinuxProcessTerminator(const LinuxProcessTerminator&) = delete;
    LinuxProcessTerminator& operator=(const LinuxProcessTerminator&) = delete;

    // The process-wide instance, made on first use and never destroyed.
    static LinuxProcessTerminator& shared();

    // Replaces the step that runs right before the process ends. It runs on the terminating thread and must bound
    // its own time; an exception it throws is ignored.
    void setFinalStep(FinalStep finalStep);

    [[noreturn]] void terminate(int status) override;

private:
    std::mutex mutex_;
    FinalStep finalStep_;
    std::atomic<bool> terminating_{false};
};

} // namespace platform
