#pragma once

namespace platform {

// Ends the process on purpose (a program's quit or idle exit, a start-up that cannot go on). Programs end through
// their one terminator instead of exit(): it runs once, lets the work that must not be lost finish (the log lines
// already handed over), and ends the process without running destructors, so nothing is torn down under a running
// thread and no pending XPC reply is answered by the destructor of its token. An interface, so that tests record the
// exit instead of exiting (Tests/Support/FakeProcessTerminator). Any thread may call it.
class ProcessTerminator {
public:
    virtual ~ProcessTerminator();

    // The process's own terminator (LinuxProcessTerminator::shared()).
    static ProcessTerminator& shared();

    // Ends the process with the exit status. Only the first call ends it; a call made while the process is ending
    // waits for the end. The real terminator never returns.
    virtual void terminate(int status) = 0;
};

} // namespace platform
