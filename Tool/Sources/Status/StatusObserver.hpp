#pragma once
#include "Platform/AppKit/Environment.hpp"
#include "Platform/Foundation/ObservableObjectPublisher.hpp"
#include "Platform/Foundation/Published.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Platform/Runtime/Task.hpp"
#include "Status/AuthStatus.hpp"
#include "Status/ObservedAXStatus.hpp"
#include "Status/ZorqStatus.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>

namespace cache {
class AvatarViewModel;
}

namespace status {

class Status;

// The main-thread view of the status for a program's user interface: an observable object whose published
// properties authStatus, zorqStatus and observedAXStatus views bind to. It follows the Status actor by listening to
// its change notifications, and after each sign-in refresh asks the avatar view model to load the user's avatar. On
// an Intel Mac a sign-in refresh requested within a second of the last one waits 800 ms first, and a newer request
// stops an older refresh that has not yet begun to read the status.
//
// Everything runs on the main queue: the properties, the notification blocks and the refresh tasks. The object is
// shared: the tasks it starts hold it until they end, the notification blocks only weakly. shared() is made on first
// use and lives until the process ends; tests make their own with make() on a test environment.
class StatusObserver : public std::enable_shared_from_this<StatusObserver> {
public:
    using AuthStatusPublisher = platform::Published<AuthStatus>::Publisher;
    using ZorqStatusPublisher = platform::Published<ZorqStatus>::Publisher;
    using AXStatusPublisher = platform::Published<ObservedAXStatus>::Publisher;

    // Makes an observer of `status` and starts it: a task on the main queue refreshes the sign-in state, starts
    // listening for its changes, refreshes the accessibility state, then listens for that. Notifications posted
    // before each registration are not seen. The observer reads the environment's clock and machine model, listens
    // on both of its centres and traces to its standard output. Everything referred to must outlive the observer.
    static std::shared_ptr<StatusObserver> make(const platform::Environment& environment, Status& status,
                                                cache::AvatarViewModel& avatarViewModel, platform::Executor mainQueue);
    // On the standard environment, Status::shared(), AvatarViewModel::shared() and the process's main queue.
    static StatusObserver& shared();

    StatusObserver(const StatusObserver&) = delete;
    StatusObserver& operator=(const StatusObserver&) = delete;

    platform::ObservableObjectPublisher& objectWillChange() noexcept { return objectWillChange_; }
    const AuthStatus& authStatus() const noexcept { return authStatus_.value(); }
    const ZorqStatus& zorqStatus() const noexcept { return zorqStatus_.value(); }
    ObservedAXStatus observedAXStatus() const noexcept { return observedAXStatus_.value(); }
    // `$authStatus`, `$zorqStatus`, `$observedAXStatus`.
    AuthStatusPublisher& authStatusPublisher() noexcept { return authStatus_.publisher(); }
    ZorqStatusPublisher& zorqStatusPublisher() noexcept { return zorqStatus_.publisher(); }
    AXStatusPublisher& observedAXStatusPublisher() noexcept { return observedAXStatus_.publisher(); }

    // Whether the machine's model name contains "Intel"; false when the system does not tell.
    static bool isIntelMac(platform::MachineModel& machineModel);

private:
    StatusObserver(const platform::Environment& environment, Status& status, cache::AvatarViewModel& avatarViewModel,
                   platform::Executor mainQueue);

    void start();
    // Replaces the pending sign-in refresh with a new one; returns once it has been started.
    void updateAuthStatus();
    boost::asio::awaitable<void> refreshAuthStatus(bool rapid);
    boost::asio::awaitable<void> refreshAXStatus();
    void observeAuthStatusChanges();
    void observeAXStatusChanges();

    const platform::Environment environment_;
    Status& status_;
    cache::AvatarViewModel& avatarViewModel_;
    const platform::Executor mainQueue_;
    platform::ObservableObjectPublisher objectWillChange_;
    platform::Published<AuthStatus> authStatus_{AuthStatus(AuthStatus::Status::unknown), objectWillChange_};
    // Nothing in this system reports the language server's state: it stays as it starts.
    platform::Published<ZorqStatus> zorqStatus_{ZorqStatus(ZorqStatus::Status::unknown, false, ""), objectWillChange_};
    platform::Published<ObservedAXStatus> observedAXStatus_{ObservedAXStatus::unknown, objectWillChange_};
    // The first refresh is never rapid.
    std::chrono::system_clock::time_point lastAuthStatusUpdateTime_{};
    platform::Task pendingAuthStatusUpdate_;
};

} // namespace status
