#pragma once
#include "Platform/Foundation/URL.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

using ProcessIdentifier = std::int32_t;

// One running application as the workspace reports it (NSRunningApplication): a process whose executable is the
// executable of an application bundle. The Linux record holds a pidfd, so once its process has ended it stays
// terminated even when the kernel hands the same process id to another program. Records are shared; every member
// may be called from any thread.
class RunningApplication {
public:
    // Options of activate(); only their values matter on Linux.
    enum ActivationOptions : unsigned {
        activateAllWindows = 1u << 0,
        activateIgnoringOtherApps = 1u << 1,
    };

    virtual ~RunningApplication();

    virtual ProcessIdentifier processIdentifier() const = 0;
    // CFBundleIdentifier of the bundle, when it has one as text.
    virtual std::optional<std::string> bundleIdentifier() const = 0;
    virtual const URL& bundleURL() const = 0;
    virtual const URL& executableURL() const = 0;
    virtual bool isTerminated() const = 0;
    // Linux has no windows to bring forward: answers whether the application still runs.
    virtual bool activate(unsigned options = 0) = 0;
    // Kills the process (SIGKILL) through the record, so never another program that got the same id. False when the
    // process has ended already or the signal cannot be sent.
    virtual bool forceTerminate() = 0;
};

} // namespace platform
