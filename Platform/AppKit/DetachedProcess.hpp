#pragma once
#include "Platform/AppKit/RunningApplication.hpp"
#include "Platform/Foundation/FileHandle.hpp"

#include <string>
#include <vector>

namespace platform {

// A child that DetachedProcess started: its id and a pidfd that the caller owns.
struct SpawnedProcess {
    ProcessIdentifier processIdentifier = 0;
    FileHandle pidfd;
};

// Starts programs that live on their own, as applications and URL handlers do: in a session of their own, with the
// standard streams on /dev/null, default signal handling, "/" as their folder and no other descriptor of ours.
// Each child is reaped on the global pool as soon as it exits, so none is left behind as a zombie and its id cannot
// be reused while a record of ours might still name it. Stateless: any thread may call it.
class DetachedProcess {
public:
    DetachedProcess() = delete;

    // Returns once the program's exec has succeeded. The child sees the executable as its first argument, then the
    // arguments. With searchPath, a bare name is looked up in PATH. Throws std::system_error carrying the errno of
    // the failure (ENOENT, EACCES, ENOEXEC, EINVAL for an argument with a NUL byte, ...); a child that was started
    // but could not be given a pidfd is killed and reaped before the error is thrown.
    static SpawnedProcess spawn(const std::string& executable, const std::vector<std::string>& arguments,
                                bool searchPath);
};

} // namespace platform
