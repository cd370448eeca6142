/*
 * Implements the host activator and the module-level wrappers that forward to its shared instance.
 * The settings and MCP settings requests go through activateOrLaunch. A running host, found by its
 * BUNDLE_IDENTIFIER_BASE, is activated and sent a distributed notification. Otherwise
 * launchHostApp opens the host's URL with one launch argument. The URL is worked out once under a
 * once_flag, and the launch outcome arrives later in a callback that only logs failures.
 */
#include "HostAppActivator/HostAppActivator.hpp"

#include "HostAppActivator/FindHostAppURL.hpp"
#include "HostAppActivator/HarrowbyWayfenForXcodeSettingsLaunchError.hpp"
#include "HostAppActivator/HostAppName.hpp"
#include "HostAppActivator/HostAppNotificationNames.hpp"
#include "Logger/Logger.hpp"
#include "Platform/AppKit/Workspace.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Runtime/LocalizedDescription.hpp"

#include <exception>
#include <utility>

namespace hostappactivator {

HostAppActivator::HostAppActivator(const platform::Environment& environment, const logger::Logger& uiLogger,
                                   const platform::Bundle& mainBundle)
    : environment_(environment), uiLogger_(uiLogger), mainBundle_(mainBundle) {}

HostAppActivator& HostAppActivator::shared() {
    // Never destroyed, as the process-wide services it refers to are not.
    static auto* activator =
        new HostAppActivator(platform::Environment::standard(), logger::Logger::ui(), platform::Bundle::main());
    return *activator;
}

const std::optional<platform::URL>& HostAppActivator::HostAppURL() const {
    // call_once makes concurrent first callers wait for a single computation; the returned
    // reference stays valid because the member is never written again.
    std::call_once(hostAppURLOnce_, [this] { hostAppURL_ = findHostAppURL(mainBundle_.bundleURL()); });
    return hostAppURL_;
}

std::string HostAppActivator::hostAppName() const {
    return hostappactivator::hostAppName(mainBundle_.infoDictionary());
}

std::shared_ptr<platform::RunningApplication> HostAppActivator::getRunningHostApp() const {
    const platform::PropertyListValue* base = mainBundle_.objectForInfoDictionaryKey("BUNDLE_IDENTIFIER_BASE");
    // A missing or non-text entry returns null rather than matching against nothing, so the
    // callers fall back to launching.
    if (base == nullptr || base->string() == nullptr) {
        return nullptr;
    }
    for (auto& application : environment_.workspace.runningApplications()) {
        const std::optional<std::string> identifier = application->bundleIdentifier();
        // The first match wins; later applications with the same identifier are not looked at.
        if (identifier && *identifier == *base->string()) {
            return std::move(application);
        }
    }
    return nullptr;
}

void HostAppActivator::launchHostAppSettings() const {
    activateOrLaunch(openSettingsWindowRequest(), " settings notification sent after activation", "--settings");
}

void HostAppActivator::launchHostAppMCPSettings() const {
    activateOrLaunch(openMCPSettingsWindowRequest(), " MCP settings notification sent after activation", "--mcp");
}

void HostAppActivator::launchHostAppDefault() const {
    launchHostApp(std::nullopt);
}

void HostAppActivator::activateOrLaunch(const std::string& notificationName, std::string_view logEnding,
                                        std::string launchArgument) const {
    const std::shared_ptr<platform::RunningApplication> application = getRunningHostApp();
    if (!application) {
        // The argument becomes the whole argument list of the launch, for example {"--settings"}
        // for the settings window.
        launchHostApp(std::vector<std::string>{std::move(launchArgument)});
        return;
    }
    // The result is only logged, as in "Host activated: false"; a false return never leads to a
    // launch.
    const bool activated = application->activate(platform::RunningApplication::activateIgnoringOtherApps);
    const std::string name = hostAppName();
    uiLogger_.info(name + " activated: " + (activated ? "true" : "false"));
    // The host may have come forward all the same, or may yet: it is asked to open the window either way.
    environment_.distributedNotificationCenter.post(notificationName);
    uiLogger_.info(name + std::string(logEnding));
}

void HostAppActivator::launchHostApp(std::optional<std::vector<std::string>> arguments) const {
    const std::optional<platform::URL>& url = HostAppURL();
    if (!url) {
        // Thrown on the caller's thread before anything is opened, with the host name read from
        // the Info.plist at this moment.
        throw HarrowbyWayfenForXcodeSettingsLaunchError::appNotFound(hostAppName());
    }
    platform::OpenConfiguration configuration;
    if (arguments) {
        configuration.arguments = std::move(*arguments);
    }
    // Set on every launch path, with or without arguments, so the opened host always comes
    // forward.
    configuration.activates = true;
    // The caller has returned long before the outcome is known, so a failure can only be logged.
    environment_.workspace.openApplication(
        *url, std::move(configuration),
        [&uiLogger = uiLogger_, name = hostAppName()](std::shared_ptr<platform::RunningApplication>,
                                                      std::exception_ptr error) {
            // A success needs nothing more: the host was opened with activation requested.
            if (!error) {
                return;
            }
            try {
                // The logger gets the error object itself, built with the name captured when the
                // launch started rather than one read again later.
                uiLogger.error(
                    HarrowbyWayfenForXcodeSettingsLaunchError::openFailed(platform::localizedDescription(error), name));
            } catch (...) {
                // Out of memory while forming the text: the line is lost, the pool thread goes on.
            }
        });
}

// The free functions create the shared activator on first use and forward to it, so all of them
// share its cached URL.
const std::optional<platform::URL>& HostAppURL() {
    return HostAppActivator::shared().HostAppURL();
}

std::shared_ptr<platform::RunningApplication> getRunningHostApp() {
    return HostAppActivator::shared().getRunningHostApp();
}

void launchHostAppSettings() {
    HostAppActivator::shared().launchHostAppSettings();
}

void launchHostAppMCPSettings() {
    HostAppActivator::shared().launchHostAppMCPSettings();
}

void launchHostAppDefault() {
    HostAppActivator::shared().launchHostAppDefault();
}

} // namespace hostappactivator
