#include "Platform/Foundation/LinuxProcessTerminator.hpp"

#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace platform {

LinuxProcessTerminator& LinuxProcessTerminator::shared() {
    // Leaked: it must still be usable while static objects are destroyed at exit.
    static auto* terminator = new LinuxProcessTerminator();
    return *terminator;
}

void LinuxProcessTerminator::setFinalStep(FinalStep finalStep) {
    const std::lock_guard lock(mutex_);
    finalStep_ = std::move(finalStep);
}

void LinuxProcessTerminator::terminate(int status) {
    if (terminating_.exchange(true, std::memory_order_acq_rel)) {
        // Another thread is ending the process; returning would let this caller go on as if it had not.
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(1));
        }
    }
    FinalStep finalStep;
    {
        const std::lock_guard lock(mutex_);
        finalStep = finalStep_;
    }
    if (finalStep) {
        try {
            finalStep();
        } catch (...) {
            // The process ends all the same.
        }
    }
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace platform
