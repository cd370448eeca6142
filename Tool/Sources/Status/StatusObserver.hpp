#pragma once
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

namespace platform {
class Clock;
class MachineModel;
class NotificationCenter;
} // namespace platform

namespace cache {
class AvatarViewModel;
}

namespace suggestionbasic {
class TraceSink;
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
    // The services the observer reads and tells. Everything referred to must outlive the observer.
    struct Environment {
        Status& status;
        cache::AvatarViewModel& avatarViewModel;
        platform::Clock& clock;
        platform::MachineModel& machineModel;
        // The process's own centre, and the one that reaches the user's other processes.
        platform::NotificationCenter& notificationCenter;
        platform::NotificationCenter& distributedNotificationCenter;
        suggestionbasic::TraceSink& standardOutput;
        platform::Executor mainQueue;

        // Status::shared(), AvatarViewModel::shared(), the system clock and machine model, the default centres,
        // standard output and the process's main queue.
        static Environment standard();
    };

    using AuthStatusPublisher = platform::Published<AuthStatus>::Publisher;
    using ZorqStatusPublisher = platform::Published<ZorqStatus>::Publisher;
    using AXStatusPublisher = platform::Published<ObservedAXStatus>::Publisher;

    // Makes an observer and starts it: a task on the main queue refreshes the sign-in state, starts listening for
    // its changes, refreshes the accessibility state, then listens for that. Notifications posted before each
    // registration are not seen.
    static std::shared_ptr<StatusObserver> make(Environment environment);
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
    explicit StatusObserver(Environment environment);

    void start();
    // Replaces the pending sign-in refresh with a new one; returns once it has been started.
    void updateAuthStatus();
    boost::asio::awaitable<void> refreshAuthStatus(bool rapid);
    boost::asio::awaitable<void> refreshAXStatus();
    void observeAuthStatusChanges();
    void observeAXStatusChanges();

    const Environment environment_;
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
