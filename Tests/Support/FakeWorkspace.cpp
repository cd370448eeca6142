/*
 * Every member takes one mutex, so a test can script and read the fake while the code under test
 * calls it. Application opens are recorded, then answered through the responder. The responder is
 * called without the lock held, so a blocking responder keeps only that open pending.
 */
#include "Tests/Support/FakeWorkspace.hpp"

#include "Platform/AppKit/WorkspaceError.hpp"

namespace platform {

FakeWorkspace::FakeWorkspace() = default;

std::vector<std::shared_ptr<RunningApplication>> FakeWorkspace::runningApplications() {
    const std::lock_guard lock(mutex_);
    // Counts every listing, so a test can check how often the code under test asked. The copy
    // shares the application objects with the test.
    ++runningApplicationsCalls_;
    return applications_;
}

bool FakeWorkspace::openURL(const URL& url) {
    const std::lock_guard lock(mutex_);
    openedURLs_.push_back(url);
    // The URL is recorded whatever the scripted result is.
    return openURLResult_;
}

void FakeWorkspace::setRunningApplications(std::vector<std::shared_ptr<RunningApplication>> applications) {
    const std::lock_guard lock(mutex_);
    applications_ = std::move(applications);
}

void FakeWorkspace::addRunningApplication(std::shared_ptr<RunningApplication> application) {
    const std::lock_guard lock(mutex_);
    applications_.push_back(std::move(application));
}

void FakeWorkspace::setOpenResponder(Responder responder) {
    const std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

void FakeWorkspace::setOpenURLResult(bool result) {
    const std::lock_guard lock(mutex_);
    openURLResult_ = result;
}

std::vector<FakeWorkspace::OpenCall> FakeWorkspace::openCalls() const {
    const std::lock_guard lock(mutex_);
    return openCalls_;
}

std::vector<URL> FakeWorkspace::openedURLs() const {
    const std::lock_guard lock(mutex_);
    return openedURLs_;
}

int FakeWorkspace::runningApplicationsCallCount() const {
    const std::lock_guard lock(mutex_);
    return runningApplicationsCalls_;
}

boost::asio::awaitable<std::shared_ptr<RunningApplication>>
FakeWorkspace::performOpenApplication(URL url, OpenConfiguration configuration) {
    Responder responder;
    {
        const std::lock_guard lock(mutex_);
        // The call is recorded before it can fail, so a failed open still shows in openCalls.
        openCalls_.push_back(OpenCall{url, configuration});
        // Copied under the lock, so a responder replaced during a pending open does not affect it.
        responder = responder_;
    }
    if (!responder) {
        // Thrown inside the coroutine, so the error reaches the code that awaits the open instead
        // of the caller of this method.
        throw WorkspaceError(WorkspaceError::Code::applicationNotFound, "No application at " + url.path());
    }
    co_return responder(url, configuration);
}

} // namespace platform
