#pragma once
#include "Platform/AppKit/OpenConfiguration.hpp"
#include "Platform/AppKit/RunningApplication.hpp"
#include "Platform/Foundation/URL.hpp"

#include <boost/asio/awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// The workspace (NSWorkspace): the running applications, opening applications and URLs. An interface, so that tests
// can script it (FakeWorkspace); LinuxWorkspace is the real one and shared() its process-wide instance. Every member
// may be called from any thread or strand.
class Workspace {
public:
    using OpenCompletionHandler = std::function<void(std::shared_ptr<RunningApplication>, std::exception_ptr)>;

    virtual ~Workspace();

    static Workspace& shared();

    // The applications of this user that run now, in process-id order.
    virtual std::vector<std::shared_ptr<RunningApplication>> runningApplications() = 0;
    // The one of runningApplications() with that process identifier, or null. The default goes through the list;
    // LinuxWorkspace looks at that process alone, which costs a few system calls instead of a scan of every process.
    virtual std::shared_ptr<RunningApplication> runningApplication(ProcessIdentifier processIdentifier);

    // Opens the application bundle at the URL and yields its record once its program runs; throws WorkspaceError when
    // it cannot. The work runs on the global pool, never on the caller's strand, and the caller resumes on its own
    // executor.
    boost::asio::awaitable<std::shared_ptr<RunningApplication>> openApplication(URL url,
                                                                                OpenConfiguration configuration);
    // The same, reporting to the handler on a thread of the global pool: the record, or the error.
    void openApplication(URL url, OpenConfiguration configuration, OpenCompletionHandler completionHandler);

    // Hands the URL to the desktop; false when that could not even be started.
    virtual bool openURL(const URL& url) = 0;

protected:
    // The open itself; runs on the global pool.
    virtual boost::asio::awaitable<std::shared_ptr<RunningApplication>>
    performOpenApplication(URL url, OpenConfiguration configuration) = 0;
};

} // namespace platform
