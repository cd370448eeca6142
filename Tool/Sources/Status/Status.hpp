#pragma once
#include "Platform/AppKit/Environment.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Status/AuthManagerProvider.hpp"
#include "Status/AuthStatus.hpp"
#include "Status/ExtensionPermissionStatus.hpp"
#include "Status/ExtensionStatusChecker.hpp"
#include "Status/HarrowbyWayfenQuotaInfo.hpp"
#include "Status/ObservedAXStatus.hpp"
#include "Status/StatusResponse.hpp"
#include "Status/ZorqStatus.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

namespace logger {
class Logger;
}

namespace status {

// The product's current status for the program that uses this module: sign-in, accessibility and extension
// permissions, usage quota. The product's other programs feed it what they learn and ask it for the summary that
// picks the menu-bar icon; every accepted change is broadcast, inside the process and to the user's other
// processes, so observers refresh. Nothing is persisted: each start of the program begins unknown.
//
// An actor: its state lives on its own strand over the global pool and every operation below runs there, one at a
// time (a caller awaits it and resumes on its own executor). checkAndUpdateExtensionStatus suspends while the checker
// answers, and other operations may run in between. shared() is made on first use from any thread and lives until the
// process ends; tests make their own with a fake environment. currentUser() may be called from any thread.
class Status {
public:
    // The System Settings page with the accessibility list, where the user grants the permission.
    static constexpr const char* accessibilitySettingsURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
    static constexpr const char* xcodeBundleIdentifier = "com.apple.dt.Xcode";

    // The actor asks the environment's trust query and workspace, broadcasts through both of its centres, traces to
    // its standard output and logs to `serviceLogger`. Everything referred to must outlive the actor.
    Status(std::shared_ptr<AuthManagerProvider> authManagerProvider, const platform::Environment& environment,
           const logger::Logger& serviceLogger);
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    // With a DefaultAuthManagerProvider, the standard environment and Logger::service().
    static Status& shared();
    // The user name that updateBroadcastAuthStatus was last given (by any instance), absent after
    // forceResetAuthStatus. Process-wide.
    static std::optional<std::string> currentUser();

    // Stores and broadcasts a quota that differs from the stored one (absent included).
    boost::asio::awaitable<void> updateQuotaInfo(std::optional<HarrowbyWayfenQuotaInfo> quotaInfo);
    // Traces the change (or that there was none) and broadcasts a changed value.
    boost::asio::awaitable<void> updateExtensionStatus(ExtensionPermissionStatus status);
    boost::asio::awaitable<void> updateAXStatus(ObservedAXStatus status);
    // The actor keeps no language-server state; observers are only told to refresh.
    boost::asio::awaitable<void> updateZorqStatus(ZorqStatus::Status status, bool busy, std::string message);
    boost::asio::awaitable<void> updateBroadcastAuthStatus(AuthStatus::Status status,
                                                           std::optional<std::string> username,
                                                           std::optional<std::string> message);
    boost::asio::awaitable<void> forceResetAuthStatus();
    // Without broadcasting.
    boost::asio::awaitable<void> forceResetExtensionStatus();
    boost::asio::awaitable<ExtensionPermissionStatus> getExtensionStatus();
    // Stores and broadcasts what the checker answers, even when unchanged; nothing without a checker.
    boost::asio::awaitable<void> checkAndUpdateExtensionStatus(std::shared_ptr<ExtensionStatusChecker> checker);
    // trusted when Xcode does not run and the process is trusted, else the stored value. Stores nothing.
    boost::asio::awaitable<ObservedAXStatus> getAXStatus();
    // The stored state; while it is unknown, loggedIn when the provider says so. Stores nothing.
    boost::asio::awaitable<AuthStatus::Status> getAuthStatus();
    boost::asio::awaitable<StatusResponse> getStatus();

private:
    using Icon = StatusResponse::Icon;

    struct AuthStatusPart {
        std::optional<Icon> icon;
        AuthStatus::Status status;
        std::optional<std::string> userName;
    };
    struct AXStatusPart {
        Icon icon;
        std::string message;
        std::optional<std::string> url;
    };

    // On the strand.
    void storeAuthStatus(AuthStatus::Status status, std::optional<std::string> username,
                         std::optional<std::string> message);
    void broadcastStatusChange();
    AuthStatusPart authStatusPart();
    AXStatusPart axStatusPart();
    bool isXcodeRunning();
    StatusResponse makeStatus();
    static void setCurrentUserName(std::optional<std::string> name);

    const platform::Strand strand_;
    const platform::Environment environment_;
    const logger::Logger& serviceLogger_;

    std::shared_ptr<AuthManagerProvider> authManagerProvider_;
    ExtensionPermissionStatus extensionStatus_ = ExtensionPermissionStatus::unknown;
    ObservedAXStatus axStatus_ = ObservedAXStatus::unknown;
    AuthStatus authStatus_{AuthStatus::Status::unknown};
    std::optional<HarrowbyWayfenQuotaInfo> currentUserQuotaInfo_;
    const Icon okIcon_{"MenuBarIcon"};
    const Icon errorIcon_{"MenuBarErrorIcon"};
    // Kept with the others for the product's other programs; no state here chooses it.
    const Icon warningIcon_{"MenuBarWarningIcon"};
    const Icon inactiveIcon_{"MenuBarInactiveIcon"};
};

} // namespace status
