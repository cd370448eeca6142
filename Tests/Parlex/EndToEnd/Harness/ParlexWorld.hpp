#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlex::endtoend {

// Whether `expected` occurs in `lines` in this order (other lines may come between).
bool containsInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected);

// A private world in which the real parlex and the stand-in extension service run as they would be installed:
// a short folder (mkdtemp "/tmp/q.XXXXXX") holding the HOME and XDG_RUNTIME_DIR of every process started here (this
// process included: the constructor sets both), and a copy of the built programs (hard links where possible) whose
// bundle identifier base is made unique to this world. Parlex adopts only running instances of its own session (its
// runtime folder), which the world's private runtime folder makes a world of its own; the unique base keeps worlds
// apart as well when they share a runtime folder.
//
// Owned by one test (or benchmark) on one thread. Its destructor ends every process it started, and every instance of
// its application that Parlex started, by their process ids, then removes the folder.
class ParlexWorld {
public:
    struct LogLine {
        std::string level;
        std::string category;
        int processIdentifier = 0;
        std::string message;
    };

    struct Options {
        // A build of parlex with these waits instead of its own (Tests/Fixtures/QuickParlex), when either is set.
        std::optional<std::chrono::milliseconds> idleExitPeriod;
        std::optional<std::chrono::milliseconds> retryWaitUnit;
        // Without "Quillon Extension.app" beside parlex, which then serves the default base.
        bool withApplication = true;
        // How the application starts when Parlex starts it (its Info.plist's StandInStart): "exit", "silent".
        std::string applicationStart;
    };

    ParlexWorld() : ParlexWorld(Options{}) {}
    explicit ParlexWorld(Options options);
    ~ParlexWorld();
    ParlexWorld(const ParlexWorld&) = delete;
    ParlexWorld& operator=(const ParlexWorld&) = delete;

    // The build tree the programs come from: $QUILLON_BUILD_DIR, else the tree this was built in.
    static std::string buildDirectory();

    const std::string& base() const { return base_; }
    std::string serviceName() const { return base_ + ".Parlex"; }
    std::string appIdentifier() const { return base_ + ".ExtensionService"; }
    const std::string& home() const { return home_; }
    const std::string& runtimeDirectory() const { return runtime_; }
    const std::string& appExecutable() const { return appExecutable_; }

    // Starts parlex and waits until its service socket is there. Returns its process id.
    int startParlex();
    // The same with its limit of open descriptors (RLIMIT_NOFILE) set to `limit` before it runs.
    int startParlexWithDescriptorLimit(unsigned limit);
    int parlexProcessIdentifier() const { return parlex_; }
    // Parlex's exit status once it has ended by itself within `within`, else nothing.
    std::optional<int> waitForParlexExit(std::chrono::milliseconds within = std::chrono::seconds(10));

    // Starts the application directly (not through Parlex) with the arguments, and waits until it says "ready".
    int startApplication(const std::vector<std::string>& arguments = {});
    // The same in another session: with XDG_RUNTIME_DIR naming `runtimeFolder` instead of the world's.
    int startApplicationInRuntimeFolder(const std::string& runtimeFolder,
                                        const std::vector<std::string>& arguments = {});
    // The processes running this world's application now, however they were started (also after its executable
    // was replaced on disk).
    std::vector<int> applicationProcesses() const;

    // The lines of the shared log file in this world's HOME, in order.
    std::vector<LogLine> logLines() const;
    // The messages of one category.
    std::vector<std::string> logMessages(std::string_view category) const;

    // The number of open descriptors of a process.
    static int descriptorCount(int processIdentifier);
    // The processor time a process has used so far, all its threads together (in clock ticks of 10 ms or so).
    static std::chrono::milliseconds processorTime(int processIdentifier);
    // Whether every thread of the process has stopped. A SIGSTOP stops a process only once one of its threads has
    // taken the signal and the others have followed, some time after kill() returns; until then it may still answer.
    static bool allThreadsStopped(int processIdentifier);

private:
    // Links (or copies) parlex and the application into the world, the application's Info.plist naming its base.
    void install(const Options& options);
    int startApplicationIn(const std::optional<std::string>& runtimeFolder, const std::vector<std::string>& arguments);
    int spawn(const std::string& path, const std::vector<std::string>& arguments, const std::string& output,
              int* readyPipe, std::optional<unsigned> descriptorLimit = std::nullopt,
              const std::optional<std::string>& runtimeFolder = std::nullopt);

    std::string root_;
    std::string base_;
    std::string home_;
    std::string runtime_;
    std::string parlexPath_;
    std::vector<std::string> parlexArguments_;
    std::string appExecutable_;
    std::optional<std::string> previousHome_;
    std::optional<std::string> previousRuntime_;
    int parlex_ = -1;
    bool parlexReaped_ = false;
    std::vector<int> children_;
    std::vector<int> pipes_;
};

} // namespace parlex::endtoend
