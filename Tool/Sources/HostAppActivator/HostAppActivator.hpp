#pragma once
#include "Platform/AppKit/Environment.hpp"
#include "Platform/AppKit/RunningApplication.hpp"
#include "Platform/Foundation/URL.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Bundle;
} // namespace platform

namespace logger {
class Logger;
}

namespace hostappactivator {

// Opens the host application's settings or MCP settings window for a program of the product. The host is the
// application whose bundle holds the calling program. When it runs, it is brought forward and asked by a distributed
// notification to open the window; otherwise it is launched with "--settings" or "--mcp", and the launch finishes in
// the background.
//
// shared() serves the module-level functions below; it is made on first use from any thread and lives until the
// process ends. Tests make their own with fakes. Every member may be called from any thread: the activation, the log
// lines and the post run on the caller's thread, the launch on the global pool. The only state is the host's URL,
// worked out once on first use.
class HostAppActivator {
public:
    // The activator finds and launches the host through the environment's workspace and reaches it, another
    // process, through the distributed centre; it logs to `uiLogger`. `mainBundle` is the calling program's bundle:
    // the walk to the host starts at its URL, and its Info.plist gives BUNDLE_IDENTIFIER_BASE (the host's bundle
    // identifier) and HOST_APP_NAME. Everything referred to must outlive the activator and its launches.
    HostAppActivator(const platform::Environment& environment, const logger::Logger& uiLogger,
                     const platform::Bundle& mainBundle);
    HostAppActivator(const HostAppActivator&) = delete;
    HostAppActivator& operator=(const HostAppActivator&) = delete;

    // On the standard environment, Logger::ui() and Bundle::main().
    static HostAppActivator& shared();

    // findHostAppURL of the calling program's bundle, worked out on first use and kept.
    const std::optional<platform::URL>& HostAppURL() const;
    // The first running application whose bundle identifier is the calling bundle's BUNDLE_IDENTIFIER_BASE; null
    // when none runs, or when that entry is missing or not text (then no application can be told to be the host).
    std::shared_ptr<platform::RunningApplication> getRunningHostApp() const;

    // Throw HarrowbyWayfenForXcodeSettingsLaunchError::appNotFound when no host URL is known; a launch that fails
    // later is logged, never thrown.
    void launchHostAppSettings() const;
    void launchHostAppMCPSettings() const;
    // Always launches (no check for a running host), without arguments.
    void launchHostAppDefault() const;

private:
    void activateOrLaunch(const std::string& notificationName, std::string_view logEnding,
                          std::string launchArgument) const;
    void launchHostApp(std::optional<std::vector<std::string>> arguments) const;
    std::string hostAppName() const;

    const platform::Environment environment_;
    const logger::Logger& uiLogger_;
    const platform::Bundle& mainBundle_;
    mutable std::once_flag hostAppURLOnce_;
    mutable std::optional<platform::URL> hostAppURL_;
};

// The same operations on HostAppActivator::shared().
const std::optional<platform::URL>& HostAppURL();
std::shared_ptr<platform::RunningApplication> getRunningHostApp();
void launchHostAppSettings();
void launchHostAppMCPSettings();
void launchHostAppDefault();

} // namespace hostappactivator
