/*
 * Keeps a main-queue copy of the sign-in and accessibility status in step with the Status actor.
 * start runs once from make: it schedules a sign-in refresh, subscribes to change notifications,
 * reads the accessibility status and then subscribes for that as well. Each sign-in request goes
 * through updateAuthStatus, which cancels any pending refresh and, on an Intel Mac shortly after
 * the previous refresh, delays the new one. refreshAuthStatus then queries the actor, stores the
 * result and asks the avatar model to load the user's avatar.
 */
#include "Status/StatusObserver.hpp"

#include "Cache/AvatarViewModel.hpp"
#include "Platform/AppKit/MachineModel.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/TraceSink.hpp"
#include "Platform/Runtime/Clock.hpp"
#include "Platform/Runtime/MainQueue.hpp"
#include "Platform/Runtime/Sleep.hpp"
#include "Status/Status.hpp"
#include "Status/StatusNotifications.hpp"

namespace status {

namespace {

// On Intel Macs, refreshes closer together than this are rapid, and a rapid one waits before reading.
constexpr auto rapidInterval = std::chrono::seconds(1);
// Example: on an Intel Mac, a refresh requested 0.4 s after the last completed one first sleeps
// 800 ms, which gives a newer request time to cancel it.
constexpr auto rapidDelay = std::chrono::milliseconds(800);

} // namespace

StatusObserver::StatusObserver(const platform::Environment& environment, Status& status,
                               cache::AvatarViewModel& avatarViewModel, platform::Executor mainQueue)
    : environment_(environment), status_(status), avatarViewModel_(avatarViewModel), mainQueue_(std::move(mainQueue)) {}

std::shared_ptr<StatusObserver> StatusObserver::make(const platform::Environment& environment, Status& status,
                                                     cache::AvatarViewModel& avatarViewModel,
                                                     platform::Executor mainQueue) {
    std::shared_ptr<StatusObserver> observer(
        new StatusObserver(environment, status, avatarViewModel, std::move(mainQueue)));
    // start needs shared_from_this, which works only once a shared_ptr owns the object, so it
    // cannot run in the constructor.
    observer->start();
    return observer;
}

StatusObserver& StatusObserver::shared() {
    // Never released: it lives until the process ends.
    static auto* observer = new std::shared_ptr<StatusObserver>(make(platform::Environment::standard(),
                                                                     Status::shared(), cache::AvatarViewModel::shared(),
                                                                     platform::MainQueue::shared().executor()));
    return **observer;
}

bool StatusObserver::isIntelMac(platform::MachineModel& machineModel) {
    const auto model = machineModel.model();
    // A missing model string gives false; otherwise any model name containing Intel counts.
    return model && model->find("Intel") != std::string::npos;
}

void StatusObserver::start() {
    platform::Task::detached(mainQueue_, [self = shared_from_this()]() -> boost::asio::awaitable<void> {
        self->updateAuthStatus();
        self->observeAuthStatusChanges();
        // The first accessibility read completes before its observer is added.
        co_await self->refreshAXStatus();
        self->observeAXStatusChanges();
    });
}

void StatusObserver::updateAuthStatus() {
    pendingAuthStatusUpdate_.cancel();
    // lastAuthStatusUpdateTime_ is set only when a refresh completes, so the interval is measured
    // from the last finished refresh, not from the last request.
    const bool rapid =
        isIntelMac(environment_.machineModel) && environment_.clock.now() - lastAuthStatusUpdateTime_ < rapidInterval;
    pendingAuthStatusUpdate_ =
        platform::Task::detached(mainQueue_, [self = shared_from_this(), rapid]() -> boost::asio::awaitable<void> {
            co_await self->refreshAuthStatus(rapid);
        });
}

boost::asio::awaitable<void> StatusObserver::refreshAuthStatus(bool rapid) {
    if (rapid) {
        co_await platform::sleep(rapidDelay, environment_.clock);
    }
    // A newer request cancelled this one before it began reading: it ends here and changes nothing. Past this
    // point it runs to its end.
    co_await platform::checkCancellation();
    // getAuthStatus and getStatus are separate actor calls, so state may change between them; the
    // status comes from the first call and the user name from the summary.
    const AuthStatus::Status newStatus = co_await status_.getAuthStatus();
    const StatusResponse summary = co_await status_.getStatus();
    authStatus_.set(AuthStatus(newStatus, summary.userName(), std::nullopt));
    lastAuthStatusUpdateTime_ = environment_.clock.now();
    std::string line = "StatusObserver.updateAuthStatus: 已更新状态为 ";
    line += caseName(newStatus);
    line += ", username: ";
    line += summary.userName().value_or("nil");
    environment_.standardOutput.writeLine(line);
    avatarViewModel_.loadAvatar(authStatus_.value().username());
}

boost::asio::awaitable<void> StatusObserver::refreshAXStatus() {
    const ObservedAXStatus status = co_await status_.getAXStatus();
    observedAXStatus_.set(status);
}

void StatusObserver::observeAuthStatusChanges() {
    // Holds the observer weakly so the notification centres do not keep it alive; once it is gone,
    // a notification does nothing.
    auto block = [weak = weak_from_this(), queue = mainQueue_](const platform::Notification&) {
        if (auto self = weak.lock()) {
            platform::Task::detached(queue, [self]() -> boost::asio::awaitable<void> {
                self->updateAuthStatus();
                co_return;
            });
        }
    };
    environment_.notificationCenter.addObserver(serviceStatusDidChange(), mainQueue_, block);
    // Either name requests a refresh. A second request that arrives while the first is still
    // pending cancels it, unless the first has already started reading.
    environment_.distributedNotificationCenter.addObserver(authStatusDidChange(), mainQueue_, block);
}

void StatusObserver::observeAXStatusChanges() {
    // Only the local serviceStatusDidChange refreshes the accessibility value.
    environment_.notificationCenter.addObserver(
        serviceStatusDidChange(), mainQueue_,
        [weak = weak_from_this(), queue = mainQueue_](const platform::Notification&) {
            if (auto self = weak.lock()) {
                platform::Task::detached(
                    queue, [self]() -> boost::asio::awaitable<void> { co_await self->refreshAXStatus(); });
            }
        });
}

} // namespace status
