#include "Platform/AppKit/Workspace.hpp"

#include "Platform/AppKit/LinuxWorkspace.hpp"
#include "Platform/Runtime/Executor.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace platform {

namespace {

// co_spawn starts its coroutine at once when the caller already runs on a pool thread (a strand over the pool does),
// which would start the program inside the caller's strand; the post moves it onto a thread of its own first.
boost::asio::awaitable<std::shared_ptr<RunningApplication>>
offTheCaller(boost::asio::awaitable<std::shared_ptr<RunningApplication>> open) {
    co_await boost::asio::post(globalExecutor(), boost::asio::use_awaitable);
    co_return co_await std::move(open);
}

} // namespace

Workspace::~Workspace() = default;

std::shared_ptr<RunningApplication> Workspace::runningApplication(ProcessIdentifier processIdentifier) {
    for (auto& application : runningApplications()) {
        if (application->processIdentifier() == processIdentifier) {
            return std::move(application);
        }
    }
    return nullptr;
}

Workspace& Workspace::shared() {
    // Never destroyed: reaping children and pending opens may outlive static destruction at exit.
    static auto* workspace = new LinuxWorkspace();
    return *workspace;
}

boost::asio::awaitable<std::shared_ptr<RunningApplication>>
Workspace::openApplication(URL url, OpenConfiguration configuration) {
    co_return co_await boost::asio::co_spawn(
        globalExecutor(), offTheCaller(performOpenApplication(std::move(url), std::move(configuration))),
        boost::asio::use_awaitable);
}

void Workspace::openApplication(URL url, OpenConfiguration configuration, OpenCompletionHandler completionHandler) {
    boost::asio::co_spawn(globalExecutor(),
                          offTheCaller(performOpenApplication(std::move(url), std::move(configuration))),
                          [completionHandler = std::move(completionHandler)](
                              std::exception_ptr error, std::shared_ptr<RunningApplication> application) {
                              completionHandler(error ? nullptr : std::move(application), error);
                          });
}

} // namespace platform
