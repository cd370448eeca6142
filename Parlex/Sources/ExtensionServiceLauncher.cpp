#include "Parlex/Sources/ExtensionServiceLauncher.hpp"

#include "Parlex/Sources/CallSites.hpp"
#include "Parlex/Sources/ExtensionServiceBundle.hpp"
#include "Platform/AppKit/OpenConfiguration.hpp"
#include "Platform/Runtime/Actor.hpp"
#include "Platform/Runtime/Dispatch.hpp"
#include "Platform/Runtime/Error.hpp"
#include "Platform/Runtime/Sleep.hpp"
#include "Platform/Runtime/Task.hpp"

#include <cstdio>
#include <string>

namespace parlex {

namespace {

constexpr std::string_view sourceFile = "ServiceDelegate";

// How the log has always shown an identifier that may be absent: Optional("id"), or nil.
std::string optionalDescription(const std::optional<std::string>& text) {
    return text ? "Optional(\"" + *text + "\")" : "nil";
}

// The number of units with one fractional digit ("1.0", "2.0").
std::string oneDecimal(double units) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", units);
    return text;
}

// Sets the flag back however the launch ends, so that one failure cannot block every later launch.
class LaunchingFlag {
public:
    explicit LaunchingFlag(bool& flag) : flag_(flag) {}
    LaunchingFlag(const LaunchingFlag&) = delete;
    LaunchingFlag& operator=(const LaunchingFlag&) = delete;
    ~LaunchingFlag() { flag_ = false; }

private:
    bool& flag_;
};

} // namespace

std::shared_ptr<ExtensionServiceLauncher> ExtensionServiceLauncher::make(std::string_view bundleIdentifierBase,
                                                                         const platform::URL& mainBundleURL,
                                                                         Surroundings surroundings) {
    auto strand = platform::makeStrand(surroundings.executor);
    return make(bundleIdentifierBase, mainBundleURL, std::move(surroundings), std::move(strand));
}

std::shared_ptr<ExtensionServiceLauncher> ExtensionServiceLauncher::make(std::string_view bundleIdentifierBase,
                                                                         const platform::URL& mainBundleURL,
                                                                         Surroundings surroundings,
                                                                         platform::Strand strand) {
    return std::make_shared<ExtensionServiceLauncher>(Private{}, bundleIdentifierBase, mainBundleURL,
                                                      std::move(surroundings), std::move(strand));
}

ExtensionServiceLauncher::ExtensionServiceLauncher(Private, std::string_view bundleIdentifierBase,
                                                   const platform::URL& mainBundleURL, Surroundings surroundings,
                                                   platform::Strand strand)
    : appIdentifier_(ExtensionServiceBundle::applicationIdentifier(bundleIdentifierBase)),
      appURL_(ExtensionServiceBundle::applicationURL(mainBundleURL)), surroundings_(std::move(surroundings)),
      strand_(std::move(strand)) {}

boost::asio::awaitable<bool> ExtensionServiceLauncher::isApplicationValid() {
    return platform::onActor(strand_, [self = shared_from_this()] { return self->checkApplication(); });
}

boost::asio::awaitable<void> ExtensionServiceLauncher::launch() {
    return platform::onActor(strand_, [self = shared_from_this()] { self->startLaunch(); });
}

boost::asio::awaitable<bool> ExtensionServiceLauncher::isLaunching() {
    return platform::onActor(strand_, [self = shared_from_this()] { return self->isLaunching_; });
}

boost::asio::awaitable<std::shared_ptr<platform::RunningApplication>> ExtensionServiceLauncher::application() {
    return platform::onActor(strand_, [self = shared_from_this()] { return self->application_; });
}

bool ExtensionServiceLauncher::checkApplication() {
    // The record came from the workspace's list (adopted or opened by us) and holds its process through a pidfd: while
    // that process lives it is still the listed application, and a reused process id can never pass for it. So the
    // record alone answers, without reading about any process on every request.
    if (!application_ || application_->isTerminated()) {
        return false;
    }
    surroundings_.logger.info("Service app found: " + std::to_string(application_->processIdentifier()) + " " +
                                  optionalDescription(application_->bundleIdentifier()),
                              callSite(sourceFile, "isApplicationValid"));
    return true;
}

void ExtensionServiceLauncher::startLaunch() {
    if (isLaunching_) {
        return;
    }
    isLaunching_ = true;
    surroundings_.logger.info("Launching extension service app.", callSite(sourceFile, "launch()"));
    if (auto running = runningInstance()) {
        surroundings_.logger.info("Extension service app already running with PID: " +
                                      std::to_string(running->processIdentifier()),
                                  callSite(sourceFile, "launch()"));
        application_ = std::move(running);
        isLaunching_ = false;
        return;
    }
    // Bound to this actor: the attempts read and write the fields on the strand. Nobody keeps or awaits the task.
    platform::Task::detached(strand_, [self = shared_from_this()] { return self->runLaunchAttempts(); });
}

boost::asio::awaitable<void> ExtensionServiceLauncher::runLaunchAttempts() {
    const LaunchingFlag launching(isLaunching_);
    for (int attempt = 1; attempt <= attemptLimit; ++attempt) {
        if (attempt >= 2) {
            const int units = 1 << (attempt - 2);
            surroundings_.logger.info("Retrying launch after " + oneDecimal(units) + " seconds (attempt " +
                                          std::to_string(attempt) + " of " + std::to_string(attemptLimit) + ")",
                                      callSite(sourceFile, "launch()"));
            co_await platform::sleep(surroundings_.retryWaitUnit * units, surroundings_.environment.clock);
        }
        auto opened = co_await openExtensionServiceApp();
        if (opened) {
            application_ = std::move(opened);
            co_return;
        }
        surroundings_.logger.info("Launch attempt " + std::to_string(attempt) + " failed, app is nil",
                                  callSite(sourceFile, "launch()"));
    }
    // A record of an earlier instance, even one that has ended, is left as it is, without a word.
    if (!application_) {
        if (auto running = runningInstance()) {
            surroundings_.logger.info("Found running extension service after retries: " +
                                          std::to_string(running->processIdentifier()),
                                      callSite(sourceFile, "launch()"));
            application_ = std::move(running);
        } else {
            surroundings_.logger.info("Failed to launch extension service after " + std::to_string(attemptLimit) +
                                          " attempts",
                                      callSite(sourceFile, "launch()"));
        }
    }
}

boost::asio::awaitable<std::shared_ptr<platform::RunningApplication>>
ExtensionServiceLauncher::openExtensionServiceApp() {
    platform::OpenConfiguration configuration;
    configuration.createsNewApplicationInstance = false;
    configuration.addsToRecentItems = false;
    configuration.activates = false;
    try {
        co_return co_await surroundings_.environment.workspace.openApplication(appURL_, std::move(configuration));
    } catch (const std::exception&) {
        // A failed open is a failed attempt; the attempt's own line says so.
        co_return nullptr;
    }
}

std::shared_ptr<platform::RunningApplication> ExtensionServiceLauncher::runningInstance() {
    for (auto& running : surroundings_.environment.workspace.runningApplications()) {
        const std::optional<std::string> identifier = running->bundleIdentifier();
        if (identifier && *identifier == appIdentifier_) {
            return std::move(running);
        }
    }
    return nullptr;
}

} // namespace parlex
