#pragma once
#include "Platform/Runtime/Error.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace hostappactivator {

// Why the host application's settings could not be opened: the host could not be launched (with the reason), or no
// host application bundle is known. The texts name the host as the running bundle's Info.plist does (HOST_APP_NAME);
// the factories without a name read the main bundle's. An immutable value; any thread may use it.
class HarrowbyWayfenForXcodeSettingsLaunchError : public platform::Error {
public:
    enum class Case : std::int64_t {
        openFailed = 0,
        appNotFound = 1,
    };

    static HarrowbyWayfenForXcodeSettingsLaunchError openFailed(std::string errorDescription);
    static HarrowbyWayfenForXcodeSettingsLaunchError openFailed(std::string errorDescription, std::string hostAppName);
    static HarrowbyWayfenForXcodeSettingsLaunchError appNotFound();
    static HarrowbyWayfenForXcodeSettingsLaunchError appNotFound(std::string hostAppName);

    Case errorCase() const noexcept { return case_; }
    // The reason an `openFailed` carries; empty for the other case.
    const std::string& openFailedDescription() const noexcept { return payload_; }

    // Present for every case.
    std::optional<std::string> errorDescription() const;

    std::string domain() const override { return "HostAppActivator.HarrowbyWayfenForXcodeSettingsLaunchError"; }
    std::int64_t code() const override { return static_cast<std::int64_t>(case_); }
    std::string localizedDescription() const override;

private:
    HarrowbyWayfenForXcodeSettingsLaunchError(Case which, std::string payload, std::string hostAppName);

    Case case_;
    std::string payload_;
    std::string hostAppName_;
};

} // namespace hostappactivator
