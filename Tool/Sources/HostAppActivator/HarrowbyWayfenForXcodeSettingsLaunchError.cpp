/*
 * Builds the launch errors and forms their texts. Each factory either takes a host name or reads
 * one from the main bundle's Info.plist when it is called. The private constructor keeps the case,
 * the reason and the name. errorDescription switches on the case to form the message, and
 * localizedDescription unwraps it for the platform error interface.
 */
#include "HostAppActivator/HarrowbyWayfenForXcodeSettingsLaunchError.hpp"

#include "HostAppActivator/HostAppName.hpp"
#include "Platform/Foundation/Bundle.hpp"

#include <utility>

namespace hostappactivator {

namespace {

std::string mainBundleHostAppName() {
    // Read anew at each call, so the name is the one the bundle gives when the error is made.
    return hostAppName(platform::Bundle::main().infoDictionary());
}

} // namespace

HarrowbyWayfenForXcodeSettingsLaunchError::HarrowbyWayfenForXcodeSettingsLaunchError(Case which, std::string payload,
                                                                                     std::string hostAppName)
    : case_(which), payload_(std::move(payload)), hostAppName_(std::move(hostAppName)) {}

HarrowbyWayfenForXcodeSettingsLaunchError
HarrowbyWayfenForXcodeSettingsLaunchError::openFailed(std::string errorDescription) {
    return openFailed(std::move(errorDescription), mainBundleHostAppName());
}

HarrowbyWayfenForXcodeSettingsLaunchError
HarrowbyWayfenForXcodeSettingsLaunchError::openFailed(std::string errorDescription, std::string hostAppName) {
    return HarrowbyWayfenForXcodeSettingsLaunchError(Case::openFailed, std::move(errorDescription),
                                                     std::move(hostAppName));
}

HarrowbyWayfenForXcodeSettingsLaunchError HarrowbyWayfenForXcodeSettingsLaunchError::appNotFound() {
    return appNotFound(mainBundleHostAppName());
}

HarrowbyWayfenForXcodeSettingsLaunchError
HarrowbyWayfenForXcodeSettingsLaunchError::appNotFound(std::string hostAppName) {
    // No reason is stored, so openFailedDescription gives an empty string for this case.
    return HarrowbyWayfenForXcodeSettingsLaunchError(Case::appNotFound, {}, std::move(hostAppName));
}

std::optional<std::string> HarrowbyWayfenForXcodeSettingsLaunchError::errorDescription() const {
    switch (case_) {
    case Case::openFailed:
        // With the reason "denied" and the host name "Host", the text is "Failed to launch Host
        // settings (denied)".
        return "Failed to launch " + hostAppName_ + " settings (" + payload_ + ")";
    case Case::appNotFound:
        return hostAppName_ + " settings application not found";
    }
    // Reached only when case_ holds a value outside the enum, such as one cast from an integer;
    // each named case returns above.
    return std::nullopt;
}

std::string HarrowbyWayfenForXcodeSettingsLaunchError::localizedDescription() const {
    // The empty fallback applies only to that out-of-range case.
    return errorDescription().value_or("");
}

} // namespace hostappactivator
