#pragma once
#include "Platform/AppKit/InfoPlistCache.hpp"
#include "Platform/AppKit/URLOpener.hpp"
#include "Platform/AppKit/Workspace.hpp"

#include <memory>
#include <string>
#include <unordered_map>

namespace platform {

// The workspace on Linux. Running applications are the processes of this user whose executable (/proc/<pid>/exe) is
// the executable of an application bundle (`<Name>.app/Contents/MacOS/<CFBundleExecutable>`); opening an application
// starts its executable detached (DetachedProcess). Thread-safe: its only state is the Info.plist cache.
class LinuxWorkspace final : public Workspace {
public:
    // URLs go to the given opener, or to URLOpener::shared() when none is given.
    explicit LinuxWorkspace(std::shared_ptr<URLOpener> urlOpener = nullptr);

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

    std::shared_ptr<URLOpener> urlOpener_;
    InfoPlistCache infoPlists_;
};

} // namespace platform
