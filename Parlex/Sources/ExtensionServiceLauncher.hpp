#pragma once
#include "Parlex/Sources/Surroundings.hpp"
#include "Platform/AppKit/RunningApplication.hpp"
#include "Platform/Foundation/URL.hpp"
#include "Platform/Runtime/Executor.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace parlex {

// Keeps the running-application record of the extension service application, tells whether the instance it knows
// still runs, and starts the application when asked: it adopts an instance that already runs, else opens the bundle
// with up to three attempts, waiting one and then two units between them. A launch reports to nobody; it leaves its
// outcome in the record, which the next question examines.
//
// An actor: its fields live on its strand (one of its own over the surroundings' executor, or its owner's), and each
// public operation hops onto it unless the caller runs there already (the caller continues on its own executor). A
// launch in progress runs as a task on the same strand and gives it up while it sleeps or waits for the workspace.
// Owned through shared pointers by the event handler and by a launch in progress.
class ExtensionServiceLauncher : public std::enable_shared_from_this<ExtensionServiceLauncher> {
    struct Private {};

public:
    static constexpr int attemptLimit = 3;

    // The launcher of `<bundleIdentifierBase>.ExtensionService`, opened from "Quillon Extension.app" inside the
    // folder of the main bundle URL.
    static std::shared_ptr<ExtensionServiceLauncher>
    make(std::string_view bundleIdentifierBase, const platform::URL& mainBundleURL, Surroundings surroundings);
    // The same on `strand`, shared with the owner: the owner's operations then ask the launcher without a hop.
    static std::shared_ptr<ExtensionServiceLauncher> make(std::string_view bundleIdentifierBase,
                                                          const platform::URL& mainBundleURL, Surroundings surroundings,
                                                          platform::Strand strand);
    ExtensionServiceLauncher(Private, std::string_view bundleIdentifierBase, const platform::URL& mainBundleURL,
                             Surroundings surroundings, platform::Strand strand);
    ExtensionServiceLauncher(const ExtensionServiceLauncher&) = delete;
    ExtensionServiceLauncher& operator=(const ExtensionServiceLauncher&) = delete;

    // Fixed when the launcher is made; any thread may read them.
    const std::string& appIdentifier() const noexcept { return appIdentifier_; }
    const platform::URL& appURL() const noexcept { return appURL_; }

    // True when the record is there and its process has not ended (logged as "Service app found: ..."); asks only the
    // record. Changes nothing.
    boost::asio::awaitable<bool> isApplicationValid();
    // Unless a launch is under way: adopts a running instance, or starts the attempts in the background and returns
    // without waiting for them.
    boost::asio::awaitable<void> launch();

    // The state, for whoever inspects the launcher.
    boost::asio::awaitable<bool> isLaunching();
    boost::asio::awaitable<std::shared_ptr<platform::RunningApplication>> application();

private:
    // On the strand.
    bool checkApplication();
    void startLaunch();
    boost::asio::awaitable<void> runLaunchAttempts();
    boost::asio::awaitable<std::shared_ptr<platform::RunningApplication>> openExtensionServiceApp();
    std::shared_ptr<platform::RunningApplication> runningInstance();

    const std::string appIdentifier_;
    const platform::URL appURL_;
    const Surroundings surroundings_;
    platform::Strand strand_;

    // On the strand.
    bool isLaunching_ = false;
    // What this launcher opened or adopted last; never cleared, so a record of an instance that has ended stays.
    std::shared_ptr<platform::RunningApplication> application_;
};

} // namespace parlex
