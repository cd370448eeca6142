#include "Helper/Commands/ReloadLaunchAgent.hpp"

#include "Helper/Commands/E.hpp"
#include "Platform/Foundation/HomeDirectory.hpp"
#include "Platform/Foundation/Subprocess.hpp"

namespace helper {

std::string ReloadLaunchAgent::launchAgentPlistPath(const Surroundings& surroundings) const {
    std::string path = surroundings.homeDirectory ? surroundings.homeDirectory() : platform::homeDirectory();
    // The home folder is a folder URL first: "/home/u/" and "/home/u" name the same place.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += "Library/LaunchAgents/";
    path += serviceIdentifier;
    path += ".plist";
    return path;
}

void ReloadLaunchAgent::run(const Surroundings& surroundings) const {
    try {
        runProcess(surroundings.launchctlPath, {"unload", launchAgentPlistPath(surroundings)});
    } catch (const platform::Error&) {
        // An agent that is not loaded cannot be unloaded; the load below is what decides the outcome.
    }
    runProcess(surroundings.launchctlPath, {"load", launchAgentPlistPath(surroundings)});
}

void ReloadLaunchAgent::runProcess(const std::string& executablePath, const std::vector<std::string>& arguments) {
    // Nothing of the caller's environment reaches launchctl, so the reload behaves the same from any shell.
    const auto termination = platform::Subprocess::run(executablePath, arguments, {{"PATH", "/usr/bin"}});
    if (!termination.succeeded()) {
        throw E{};
    }
}

} // namespace helper
