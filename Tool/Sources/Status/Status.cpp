/*
 * Implements the Status actor: each public operation wraps its work in a lambda that
 * platform::onActor runs on strand_, so the stored extension, accessibility, sign-in and quota
 * state is touched only there. The update operations compare with the stored value and call
 * broadcastStatusChange only on a change; the Zorq update and the checker path always broadcast.
 * Readers combine the stored values with live queries of the provider, the workspace and the
 * accessibility trust. The signed-in user name is mirrored into a mutex-guarded global so that
 * currentUser() works off the strand.
 */
#include "Status/Status.hpp"

#include "Logger/Logger.hpp"
#include "Platform/AppKit/AccessibilityTrust.hpp"
#include "Platform/AppKit/Workspace.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/TraceSink.hpp"
#include "Platform/Runtime/Actor.hpp"
#include "Status/DefaultAuthManagerProvider.hpp"
#include "Status/StatusNotifications.hpp"

#include <mutex>

namespace status {

namespace {

// currentUserName lives outside the actor: currentUser() reads it from any thread while the actor writes it on its
// strand. Never destroyed, so a thread still running while the process ends finds it intact.
struct CurrentUserName {
    std::mutex mutex;
    std::optional<std::string> value;
};

CurrentUserName& currentUserName() {
    // A function-local static is initialized once, even when several threads make their first call
    // at the same time.
    static auto* name = new CurrentUserName();
    return *name;
}

} // namespace

Status::Status(std::shared_ptr<AuthManagerProvider> authManagerProvider, const platform::Environment& environment,
               const logger::Logger& serviceLogger)
    : strand_(platform::makeStrand()), environment_(environment), serviceLogger_(serviceLogger),
      authManagerProvider_(std::move(authManagerProvider)) {}

Status& Status::shared() {
    static auto* status = new Status(std::make_shared<DefaultAuthManagerProvider>(), platform::Environment::standard(),
                                     logger::Logger::service());
    return *status;
}

std::optional<std::string> Status::currentUser() {
    CurrentUserName& name = currentUserName();
    // Returns a copy taken under the lock, so the caller never sees a half-written name.
    const std::lock_guard lock(name.mutex);
    return name.value;
}

void Status::setCurrentUserName(std::optional<std::string> value) {
    CurrentUserName& name = currentUserName();
    const std::lock_guard lock(name.mutex);
    name.value = std::move(value);
}

// The operations hand back the actor call itself rather than awaiting it in a coroutine of their own: that saves a
// coroutine frame per call, and g++ 12 corrupts values that a lambda inside a coroutine moves out of the
// coroutine's parameters (the moved string kept pointing into the frame).
boost::asio::awaitable<void> Status::updateQuotaInfo(std::optional<HarrowbyWayfenQuotaInfo> quotaInfo) {
    return platform::onActor(strand_, [this, quotaInfo = std::move(quotaInfo)]() mutable {
        // Two absent optionals compare equal, so clearing a quota that is already absent
        // broadcasts nothing.
        if (quotaInfo == currentUserQuotaInfo_) {
            return;
        }
        currentUserQuotaInfo_ = std::move(quotaInfo);
        broadcastStatusChange();
    });
}

boost::asio::awaitable<void> Status::updateExtensionStatus(ExtensionPermissionStatus status) {
    return platform::onActor(strand_, [this, status] {
        // Both branches trace, so every call leaves a line on standard output whether or not the
        // value changed.
        if (status == extensionStatus_) {
            environment_.standardOutput.writeLine(std::string("Status.updateExtensionStatus: 状态未变化，仍为 ") +
                                                  std::to_string(status.rawValue()));
            return;
        }
        environment_.standardOutput.writeLine(std::string("Status.updateExtensionStatus: 更新状态从 ") +
                                              std::to_string(extensionStatus_.rawValue()) + " 到 " +
                                              std::to_string(status.rawValue()));
        extensionStatus_ = status;
        broadcastStatusChange();
    });
}

boost::asio::awaitable<void> Status::updateAXStatus(ObservedAXStatus status) {
    return platform::onActor(strand_, [this, status] {
        if (status == axStatus_) {
            return;
        }
        axStatus_ = status;
        broadcastStatusChange();
    });
}

boost::asio::awaitable<void> Status::updateZorqStatus(ZorqStatus::Status, bool, std::string) {
    return platform::onActor(strand_, [this] { broadcastStatusChange(); });
}

boost::asio::awaitable<void> Status::updateBroadcastAuthStatus(AuthStatus::Status status,
                                                               std::optional<std::string> username,
                                                               std::optional<std::string> message) {
    return platform::onActor(strand_,
                             [this, status, username = std::move(username), message = std::move(message)]() mutable {
                                 storeAuthStatus(status, std::move(username), std::move(message));
                             });
}

void Status::storeAuthStatus(AuthStatus::Status status, std::optional<std::string> username,
                             std::optional<std::string> message) {
    // The process-wide user name is updated before the equality check, so it follows every call
    // even when nothing is broadcast. Passing a copy keeps username intact for the stored
    // AuthStatus.
    setCurrentUserName(username);
    AuthStatus updated(status, std::move(username), std::move(message));
    if (updated == authStatus_) {
        return;
    }
    authStatus_ = std::move(updated);
    broadcastStatusChange();
    std::string line = "Status.updateAuthStatus: 已更新状态为 ";
    line += caseName(status);
    line += ", username: ";
    // Reads the name back from the stored status because username was moved away above; an absent
    // name is logged as nil.
    line += authStatus_.username().value_or("nil");
    serviceLogger_.info(line);
}

boost::asio::awaitable<void> Status::forceResetAuthStatus() {
    return platform::onActor(strand_, [this] {
        // Unlike storeAuthStatus, this does not compare first: it always broadcasts, even if the
        // state was already notLoggedIn.
        authStatus_ = AuthStatus(AuthStatus::Status::notLoggedIn);
        setCurrentUserName(std::nullopt);
        broadcastStatusChange();
        environment_.standardOutput.writeLine("Status.forceResetAuthStatus: 已强制重置状态为 notLoggedIn");
    });
}

boost::asio::awaitable<void> Status::forceResetExtensionStatus() {
    return platform::onActor(strand_, [this] {
        extensionStatus_ = ExtensionPermissionStatus::unknown;
        serviceLogger_.info("Status.forceResetExtensionStatus: 已强制重置扩展状态为unknown");
    });
}

boost::asio::awaitable<ExtensionPermissionStatus> Status::getExtensionStatus() {
    return platform::onActor(strand_, [this] {
        serviceLogger_.info(std::string("Status.getExtensionStatus: 当前状态为 ") +
                            std::to_string(extensionStatus_.rawValue()));
        return extensionStatus_;
    });
}

boost::asio::awaitable<void> Status::checkAndUpdateExtensionStatus(std::shared_ptr<ExtensionStatusChecker> checker) {
    return platform::onActor(strand_, [this, checker = std::move(checker)]() -> boost::asio::awaitable<void> {
        // A null checker returns before anything is stored or broadcast.
        if (!checker) {
            co_return;
        }
        // Whatever was stored while the checker answered is overwritten: its answer is the newer news.
        extensionStatus_ = co_await checker->getExtensionPermission();
        broadcastStatusChange();
    });
}

boost::asio::awaitable<ObservedAXStatus> Status::getAXStatus() {
    return platform::onActor(strand_, [this]() -> ObservedAXStatus {
        // The live trust check overrides the stored value only while Xcode is not among the
        // running applications. With Xcode running, the value the extension service reported is
        // returned even if this process is trusted.
        if (!isXcodeRunning() && environment_.accessibilityTrust.isProcessTrusted()) {
            return ObservedAXStatus::trusted;
        }
        return axStatus_;
    });
}

boost::asio::awaitable<AuthStatus::Status> Status::getAuthStatus() {
    return platform::onActor(strand_, [this] {
        if (authStatus_.status() != AuthStatus::Status::unknown) {
            return authStatus_.status();
        }
        // Example: a stored notAuthorized is returned as is. A stored unknown becomes loggedIn
        // when the provider reports a login; otherwise it stays unknown.
        return authManagerProvider_->isLoggedIn() ? AuthStatus::Status::loggedIn : AuthStatus::Status::unknown;
    });
}

boost::asio::awaitable<StatusResponse> Status::getStatus() {
    return platform::onActor(strand_, [this] { return makeStatus(); });
}

void Status::broadcastStatusChange() {
    // Observers inside the process get serviceStatusDidChange from the local centre; the
    // distributed centre carries both names to the user's other processes.
    environment_.notificationCenter.post(serviceStatusDidChange());
    environment_.distributedNotificationCenter.post(serviceStatusDidChange());
    environment_.distributedNotificationCenter.post(authStatusDidChange());
}

Status::AuthStatusPart Status::authStatusPart() {
    // Each stored state maps to an icon (or none), a status and a user name; only unknown falls
    // through to ask the provider.
    switch (authStatus_.status()) {
    case AuthStatus::Status::loggedIn:
        // loggedIn contributes no icon, which leaves the choice to the extension and accessibility
        // parts.
        return {std::nullopt, AuthStatus::Status::loggedIn, authStatus_.username()};
    case AuthStatus::Status::notLoggedIn:
        return {errorIcon_, AuthStatus::Status::notLoggedIn, std::nullopt};
    case AuthStatus::Status::notAuthorized:
        return {inactiveIcon_, AuthStatus::Status::notAuthorized, authStatus_.username()};
    case AuthStatus::Status::unknown:
        break;
    }
    if (authManagerProvider_->isLoggedIn()) {
        // A login reported by the provider yields okIcon, and because an icon is present it
        // outranks an extension error in makeStatus.
        return {okIcon_, AuthStatus::Status::loggedIn, authManagerProvider_->username()};
    }
    // Neither the stored state nor the provider says logged in, so this reports notLoggedIn, but
    // with no icon.
    return {std::nullopt, AuthStatus::Status::notLoggedIn, std::nullopt};
}

Status::AXStatusPart Status::axStatusPart() {
    // Same override as in getAXStatus: a trusted process with Xcode not running counts as fine,
    // whatever axStatus_ holds.
    if (!isXcodeRunning() && environment_.accessibilityTrust.isProcessTrusted()) {
        return {okIcon_, "", std::nullopt};
    }
    switch (axStatus_.value()) {
    case ObservedAXStatus::Value::unknown:
        return {errorIcon_, "Enable accessibility or restart Quillon", accessibilitySettingsURL};
    case ObservedAXStatus::Value::notTrusted:
        return {errorIcon_, "Enable accessibility in system preferences", accessibilitySettingsURL};
    case ObservedAXStatus::Value::trusted:
        break;
    }
    return {okIcon_, "", std::nullopt};
}

bool Status::isXcodeRunning() {
    // Compares each running application's bundle identifier exactly; the first match ends the
    // scan.
    for (const auto& application : environment_.workspace.runningApplications()) {
        if (application->bundleIdentifier() == xcodeBundleIdentifier) {
            return true;
        }
    }
    return false;
}

StatusResponse Status::makeStatus() {
    // The parts are worked out in this order (the sign-in part may ask the provider, the accessibility part the
    // workspace and the system) before the icon is chosen among them.
    AuthStatusPart auth = authStatusPart();
    std::optional<Icon> extensionIcon;
    // Only disabled and unavailable mark the extension as an error; unknown and enabled leave no
    // icon.
    if (extensionStatus_ == ExtensionPermissionStatus::disabled ||
        extensionStatus_ == ExtensionPermissionStatus::unavailable) {
        extensionIcon = errorIcon_;
    }
    AXStatusPart accessibility = axStatusPart();
    // Priority runs sign-in icon, then extension error, then accessibility. Example: notAuthorized
    // with the extension disabled shows inactiveIcon; loggedIn with the extension disabled shows
    // errorIcon; loggedIn with the extension enabled and accessibility fine shows okIcon.
    Icon icon = auth.icon ? *auth.icon : extensionIcon ? *extensionIcon : accessibility.icon;
    return StatusResponse(std::move(icon), false, "", std::move(accessibility.message), extensionStatus_,
                          std::move(accessibility.url), auth.status, std::move(auth.userName), currentUserQuotaInfo_);
}

} // namespace status
