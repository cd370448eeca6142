/*
 * The fake's identity is fixed at construction, while its running state and activation record
 * change through atomics.
 */
#include "Tests/Support/FakeRunningApplication.hpp"

namespace platform {

namespace {

// `<Name>.app/Contents/MacOS/<Name>`, the usual layout.
URL executableOf(const URL& bundleURL) {
    std::string name = bundleURL.lastPathComponent();
    if (bundleURL.pathExtension() == "app") {
        // Drops the four characters of ".app"; "/Applications/Fake.app" gives
        // "/Applications/Fake.app/Contents/MacOS/Fake".
        name.resize(name.size() - 4);
    }
    return bundleURL.appendingPathComponent("Contents/MacOS").appendingPathComponent(name);
}

} // namespace

FakeRunningApplication::FakeRunningApplication(ProcessIdentifier processIdentifier,
                                               std::optional<std::string> bundleIdentifier, URL bundleURL)
    : processIdentifier_(processIdentifier), bundleIdentifier_(std::move(bundleIdentifier)), bundleURL_(bundleURL),
      executableURL_(executableOf(bundleURL)) {}

bool FakeRunningApplication::activate(unsigned options) {
    // Counted even when the application has ended, so a test sees attempts as well as successes.
    ++activations_;
    lastOptions_ = options;
    return !terminated_;
}

bool FakeRunningApplication::forceTerminate() {
    // exchange makes only the call that flips the flag answer true; a second call answers false
    // unless setTerminated(false) revived it in between.
    return !terminated_.exchange(true);
}

} // namespace platform
