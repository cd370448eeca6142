#pragma once
#include "Platform/AppKit/RunningApplication.hpp"
#include "Platform/Foundation/FileHandle.hpp"

namespace platform {

// A running application backed by a pidfd of its process. Made by LinuxWorkspace, from a scan of /proc or when it
// starts an application; immutable afterwards, so any thread may use it. The pidfd is what makes the record safe
// against reused process ids: termination and signals go through it, never through the bare id.
class LinuxRunningApplication final : public RunningApplication {
public:
    LinuxRunningApplication(ProcessIdentifier processIdentifier, FileHandle pidfd,
                            std::optional<std::string> bundleIdentifier, URL bundleURL, URL executableURL);

    ProcessIdentifier processIdentifier() const override { return processIdentifier_; }
    std::optional<std::string> bundleIdentifier() const override { return bundleIdentifier_; }
    const URL& bundleURL() const override { return bundleURL_; }
    const URL& executableURL() const override { return executableURL_; }
    bool isTerminated() const override;
    bool activate(unsigned options) override;
    bool forceTerminate() override;

private:
    ProcessIdentifier processIdentifier_;
    FileHandle pidfd_;
    std::optional<std::string> bundleIdentifier_;
    URL bundleURL_;
    URL executableURL_;
};

} // namespace platform
