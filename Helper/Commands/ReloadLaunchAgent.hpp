#pragma once
#include <functional>
#include <string>
#include <vector>

namespace helper {

// The `reload-launch-agent` subcommand: unloads and loads again the current user's launch agent named by
// `serviceIdentifier`, through launchctl. The command line fills one value of it; it runs on the program's one thread
// and blocks while each launchctl run lasts.
struct ReloadLaunchAgent {
    // Where the reload finds launchctl and the user's home folder. The program always uses the system's; tests give
    // a fake launchctl and a home folder of their own.
    struct Surroundings {
        std::string launchctlPath = "/bin/launchctl";
        std::function<std::string()> homeDirectory; // empty: the current user's
    };

    std::string serviceIdentifier;

    // `$HOME/Library/LaunchAgents/<serviceIdentifier>.plist`; the identifier is taken as it is, a "/" in it names a
    // subfolder.
    std::string launchAgentPlistPath(const Surroundings& surroundings) const;

    // Unloads (any failure ignored: the agent may simply not be loaded) and then loads the agent. Throws the load's
    // failure: E when launchctl ended with another status than 0, platform::SubprocessError when it could not start.
    void run(const Surroundings& surroundings) const;

    // Runs one child to its end with only "PATH=/usr/bin" in its environment and its standard output thrown away.
    // Throws E when it ends with another status than 0 or by a signal.
    static void runProcess(const std::string& executablePath, const std::vector<std::string>& arguments);
};

} // namespace helper
