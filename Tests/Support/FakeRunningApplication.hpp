/*
 * A running application whose identity a test fixes at construction and whose state it changes at
 * will, recording each activation. The executable URL follows from the bundle URL under the usual
 * bundle layout. The flag and counters are separate atomics, so each read is whole but not taken
 * together with the others.
 */
#pragma once
#include "Platform/AppKit/RunningApplication.hpp"

#include <atomic>

namespace platform {

// A running application that a test describes and ends at will. Thread-safe.
class FakeRunningApplication final : public RunningApplication {
public:
    // The default bundle gives the executable "/Applications/Fake.app/Contents/MacOS/Fake".
    FakeRunningApplication(ProcessIdentifier processIdentifier, std::optional<std::string> bundleIdentifier,
                           URL bundleURL = URL::fileURLWithPath("/Applications/Fake.app"));

    ProcessIdentifier processIdentifier() const override { return processIdentifier_; }
    std::optional<std::string> bundleIdentifier() const override { return bundleIdentifier_; }
    const URL& bundleURL() const override { return bundleURL_; }
    const URL& executableURL() const override { return executableURL_; }
    bool isTerminated() const override { return terminated_; }
    // Counts the call and answers whether the application still runs.
    bool activate(unsigned options) override;
    // Ends the application and answers whether this call was the one that ended it.
    bool forceTerminate() override;

    // Ends or revives the application directly, so forceTerminate can succeed again after it is
    // revived.
    void setTerminated(bool terminated) { terminated_ = terminated; }
    int activationCount() const { return activations_; }
    // Written after the count in activate, so a reader between the two writes can see the new
    // count with the old options.
    unsigned lastActivationOptions() const { return lastOptions_; }

private:
    ProcessIdentifier processIdentifier_;
    std::optional<std::string> bundleIdentifier_;
    URL bundleURL_;
    URL executableURL_;
    std::atomic<bool> terminated_{false};
    std::atomic<int> activations_{0};
    std::atomic<unsigned> lastOptions_{0};
};

} // namespace platform
