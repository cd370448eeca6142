#pragma once
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fixtures {

// A test's handle on one copy of the fake launchctl: installs it as "launchctl" in a folder the test owns, tells it
// how to behave and reads back how it was started. Owned by one test, used on the test's thread.
class FakeLaunchctl {
public:
    static constexpr const char* recordFileName = "launchctl.record";
    static constexpr const char* behaviourFileName = "launchctl.behaviour";

    // How one run of the fake was started.
    struct Invocation {
        std::string processId;
        std::vector<std::string> arguments;     // argv, the program's path first
        std::vector<std::string> environment;   // "NAME=value", in the child's order
        std::map<int, std::string> descriptors; // open descriptor -> what /proc shows it refers to
    };

    // Copies the built fake to `<folder>/launchctl`.
    explicit FakeLaunchctl(const std::filesystem::path& folder);

    const std::filesystem::path& path() const { return path_; }

    // What the runs whose first argument is `verb` ("*": every run) do.
    void exitWith(const std::string& verb, int status);
    void killedBySignal(const std::string& verb);
    void writeToStandardOutput(const std::string& verb, std::size_t byteCount);
    void writeToStandardError(const std::string& verb, const std::string& line);

    std::vector<Invocation> invocations() const;

    // Ends every run that was started, by its process id: the way out of a test that found one stuck.
    void killStartedRuns() const;

    // The fake as built, for tests that install it elsewhere.
    static std::filesystem::path builtProgram();

private:
    void addBehaviour(const std::string& line);

    std::filesystem::path folder_;
    std::filesystem::path path_;
};

} // namespace fixtures
