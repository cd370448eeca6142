#pragma once
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace platform {

// A program that a test starts and ends: started with fork and exec (never through a shell), its standard output (and
// standard error when asked) read line by line through a pipe, killed by its pid when the object goes unless it has
// already ended. Waits are bounded by a safety net so that a failing test cannot hang. Owned by one test thread.
class ChildProcess {
public:
    struct Options {
        // Variables set (or replaced) in the child's environment, which is otherwise the test's.
        std::map<std::string, std::string> environment;
        // Variables of the test's environment whose names start so are not passed on.
        std::vector<std::string> withoutVariablesStartingWith;
        // Whether standard error goes to the same pipe as standard output.
        bool readStandardError = false;
        // A listening socket handed over as descriptor 3 with LISTEN_FDS=1 and LISTEN_PID set, as systemd does; -1
        // for none.
        int activationSocket = -1;
    };

    ChildProcess(const std::string& executable, const std::vector<std::string>& arguments, Options options);
    ChildProcess(const std::string& executable, const std::vector<std::string>& arguments);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    int pid() const { return pid_; }

    // The next line of output, without its newline; "" at the end of the output or after the safety net.
    std::string readLine(std::chrono::milliseconds safetyNet = std::chrono::seconds(10));

    // The exit status once it has ended by itself, 128 + the signal number when a signal ended it, -1 when it has not
    // ended within the safety net.
    int wait(std::chrono::milliseconds safetyNet = std::chrono::seconds(10));

    // Ends it at once, as a crash would: none of its own clean-up runs.
    void kill();

private:
    int pid_ = -1;
    int output_ = -1;
};

} // namespace platform
