#pragma once
#include <string>
#include <vector>

namespace platform {

// How an application is to be opened (NSWorkspace.OpenConfiguration). The defaults are the platform's: activate,
// add to recent items, reuse a running instance, no arguments. A plain value, copied into each open call.
struct OpenConfiguration {
    // Start another process even when an instance of the application runs already.
    bool createsNewApplicationInstance = false;
    // Kept for callers; Linux has no recent-items list.
    bool addsToRecentItems = true;
    // Kept for callers; activating is only a liveness check here (RunningApplication::activate).
    bool activates = true;
    // Handed to the new process after its executable path.
    std::vector<std::string> arguments;
};

} // namespace platform
