#pragma once
#include "Platform/AppKit/InfoPlistCache.hpp"
#include "Platform/AppKit/URLOpener.hpp"
#include "Platform/AppKit/Workspace.hpp"

#include <memory>
#include <string>
#include <unordered_map>

namespace platform {

// The workspace on Linux. Running applications are the processes of this user and this session whose executable
// (/proc/<pid>/exe) is the executable of an application bundle (`<Name>.app/Contents/MacOS/<CFBundleExecutable>`),
// also after that file was replaced on disk while the process runs. A session is a runtime folder: a process belongs
// to ours when its XDG_RUNTIME_DIR (as it was started with it) names the same folder as ours, or when both have none
// and so share the fallback folder. That folder is where an application finds our services and registers with them;
// an instance of another session could never reach us. Opening an application starts its executable detached
// (DetachedProcess). Thread-safe: its state is the Info.plist cache and the session, fixed when it is made.
class LinuxWorkspace final : public Workspace {
public:
    // URLs go to the given opener, or to URLOpener::shared() when none is given. The session is this process's
    // XDG_RUNTIME_DIR as it is now.
    explicit LinuxWorkspace(std::shared_ptr<URLOpener> urlOpener = nullptr);

    // The session key of a runtime folder setting: the folder without trailing slashes when the value is an absolute
    // path, else empty (unset, empty or relative values all mean the fallback folder, as for the XPC layer).
    static std::string sessionOf(const char* runtimeDirectory);

    std::vector<std::shared_ptr<RunningApplication>> runningApplications() override;
    std::shared_ptr<RunningApplication> runningApplication(ProcessIdentifier processIdentifier) override;
    bool openURL(const URL& url) override;

    // The open, synchronously: what performOpenApplication runs on the pool.
    std::shared_ptr<RunningApplication> launchApplication(const URL& url, const OpenConfiguration& configuration);

protected:
    boost::asio::awaitable<std::shared_ptr<RunningApplication>>
    performOpenApplication(URL url, OpenConfiguration configuration) override;

private:
    // The record of the process when it runs, as this user, the executable its bundle names; else null. `scanned`
    // holds the Info.plists read so far by the same scan.
    std::shared_ptr<RunningApplication>
    applicationOf(int procFolder, ProcessIdentifier identifier, unsigned user,
                  std::unordered_map<std::string, std::shared_ptr<const PropertyListDictionary>>& scanned);

    // Whether the process, pinned by its pidfd, was started in our session.
    bool inOurSession(int procFolder, const char* processFolder) const;

    std::shared_ptr<URLOpener> urlOpener_;
    const std::string session_;
    InfoPlistCache infoPlists_;
};

} // namespace platform
