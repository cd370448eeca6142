#pragma once
#include "Platform/AppKit/Workspace.hpp"

#include <functional>
#include <mutex>

namespace platform {

// A workspace that a test scripts: it lists the applications the test put there, answers opens through a responder
// (which may throw to fail the open, or block to keep it pending) and records every open and every URL. Thread-safe.
class FakeWorkspace final : public Workspace {
public:
    using Responder = std::function<std::shared_ptr<RunningApplication>(const URL&, const OpenConfiguration&)>;

    struct OpenCall {
        URL url;
        OpenConfiguration configuration;
    };

    // Without a responder every open fails with WorkspaceError::Code::applicationNotFound.
    FakeWorkspace();

    std::vector<std::shared_ptr<RunningApplication>> runningApplications() override;
    bool openURL(const URL& url) override;

    void setRunningApplications(std::vector<std::shared_ptr<RunningApplication>> applications);
    void addRunningApplication(std::shared_ptr<RunningApplication> application);
    void setOpenResponder(Responder responder);
    void setOpenURLResult(bool result);

    std::vector<OpenCall> openCalls() const;
    std::vector<URL> openedURLs() const;
    int runningApplicationsCallCount() const;

protected:
    boost::asio::awaitable<std::shared_ptr<RunningApplication>>
    performOpenApplication(URL url, OpenConfiguration configuration) override;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<RunningApplication>> applications_;
    Responder responder_;
    bool openURLResult_ = true;
    std::vector<OpenCall> openCalls_;
    std::vector<URL> openedURLs_;
    int runningApplicationsCalls_ = 0;
};

} // namespace platform
