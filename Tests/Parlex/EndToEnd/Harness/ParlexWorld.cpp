#include "ParlexWorld.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace parlex::endtoend {

// Checks that expected appears in lines as a subsequence, each match searched for after the one
// before it. For lines [a, b, a, c], expected [a, c] holds and [c, a] does not; an entry repeated
// in expected needs a separate line for each time it appears.
bool containsInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    auto at = lines.begin();
    for (const auto& line : expected) {
        at = std::find(at, lines.end(), line);
        if (at == lines.end()) {
            return false;
        }
        ++at;
    }
    return true;
}

namespace fs = std::filesystem;

namespace {

// The limit for start-up waits in this file, shorter than the one the tests use for their
// requests.
constexpr auto safetyNet = std::chrono::seconds(10);
// The base found in the built Info.plist; install swaps it for the world's own base, or uses it as
// the base when there is no application.
constexpr const char* installedBase = "dev.brennick.QuillonForXcode";

// A hard link is tried first and a copy is made only when the link fails, for example across file
// systems.
void linkOrCopy(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::create_hard_link(from, to, error);
    if (error) {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    }
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::optional<std::string> environmentValue(const char* name) {
    if (const char* value = std::getenv(name)) {
        return std::string(value);
    }
    return std::nullopt;
}

// Unsets the variable when it had no value before, rather than setting it to an empty string.
void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

} // namespace

// A non-empty QUILLON_BUILD_DIR wins over the default compiled in.
std::string ParlexWorld::buildDirectory() {
    if (const char* configured = std::getenv("QUILLON_BUILD_DIR"); configured != nullptr && configured[0] != '\0') {
        return configured;
    }
    return QUILLON_DEFAULT_BUILD_DIR;
}

ParlexWorld::ParlexWorld(Options options) {
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the new directory's path.
    char pattern[] = "/tmp/q.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        throw std::runtime_error(std::string("mkdtemp failed: ") + std::strerror(errno));
    }
    root_ = pattern;
    // For the root /tmp/q.Ab12Cd this yields the base test.qAb12Cd.
    base_ = "test.q" + root_.substr(std::strlen("/tmp/q."));
    home_ = root_ + "/home";
    runtime_ = root_ + "/run";
    fs::create_directories(home_);
    fs::create_directory(runtime_);
    // Mode 0700 replaces whatever the umask produced, as a runtime directory must be private to
    // its owner.
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    previousHome_ = environmentValue("HOME");
    previousRuntime_ = environmentValue("XDG_RUNTIME_DIR");
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    // A constructor that throws never runs its destructor, so the environment and the root are
    // undone here before the exception is passed on.
    try {
        install(options);
    } catch (...) {
        restore("HOME", previousHome_);
        restore("XDG_RUNTIME_DIR", previousRuntime_);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        throw;
    }
}

void ParlexWorld::install(const Options& options) {
    // Parlex finds the application next to itself, as in the build tree, and takes its base from its Info.plist.
    const fs::path built = fs::path(buildDirectory()) / "Parlex";
    const fs::path installed = fs::path(root_) / "Parlex";
    const fs::path builtBundle = built / "Quillon Extension.app" / "Contents";
    const fs::path installedBundle = installed / "Quillon Extension.app" / "Contents";
    fs::create_directories(installed);
    parlexPath_ = (installed / "parlex").string();
    // Either option selects the quick fixture binary; a value left unset defaults to 1800 s or 1
    // s, and both are passed on as counts of seconds.
    if (options.idleExitPeriod || options.retryWaitUnit) {
        linkOrCopy(fs::path(buildDirectory()) / "Tests" / "Fixtures" / "QuickParlex" / "parlex-quick", parlexPath_);
        parlexArguments_ = {std::to_string(options.idleExitPeriod.value_or(std::chrono::seconds(1800)).count()),
                            std::to_string(options.retryWaitUnit.value_or(std::chrono::seconds(1)).count())};
    } else {
        linkOrCopy(built / "parlex", parlexPath_);
    }
    // Without the application no bundle is made, and the base goes back to the installed one.
    if (!options.withApplication) {
        base_ = installedBase;
        return;
    }
    fs::create_directories(installedBundle / "MacOS");
    // Each file in MacOS is linked; appExecutable_ ends up as the last one the iterator yields.
    for (const auto& entry : fs::directory_iterator(builtBundle / "MacOS")) {
        appExecutable_ = (installedBundle / "MacOS" / entry.path().filename()).string();
        linkOrCopy(entry.path(), appExecutable_);
    }
    std::string plist = readFile(builtBundle / "Info.plist");
    // Each search starts after the base just written in, so the inserted text is never matched
    // again.
    for (std::size_t at = plist.find(installedBase); at != std::string::npos;
         at = plist.find(installedBase, at + base_.size())) {
        plist.replace(at, std::strlen(installedBase), base_);
    }
    if (!options.applicationStart.empty()) {
        // The extra key goes just before the last </dict>, which closes the top-level dictionary.
        const std::size_t end = plist.rfind("</dict>");
        if (end == std::string::npos) {
            throw std::runtime_error("the application's Info.plist has no dictionary");
        }
        plist.insert(end, "\t<key>StandInStart</key>\n\t<string>" + options.applicationStart + "</string>\n");
    }
    std::ofstream(installedBundle / "Info.plist", std::ios::binary) << plist;
    // Checked after writing: an empty MacOS folder leaves appExecutable_ empty.
    if (appExecutable_.empty()) {
        throw std::runtime_error("no stand-in application in " + builtBundle.string());
    }
}

ParlexWorld::~ParlexWorld() {
    // Skipped once waitpid has collected Parlex, so no other process that might have taken over
    // its pid is killed.
    if (parlex_ > 0 && !parlexReaped_) {
        ::kill(parlex_, SIGKILL);
        ::waitpid(parlex_, nullptr, 0);
    }
    for (const int child : children_) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    // Instances Parlex started are not our children; once Parlex is gone no new one can appear.
    for (const int application : applicationProcesses()) {
        ::kill(application, SIGKILL);
    }
    for (const int descriptor : pipes_) {
        ::close(descriptor);
    }
    restore("HOME", previousHome_);
    restore("XDG_RUNTIME_DIR", previousRuntime_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

int ParlexWorld::spawn(const std::string& path, const std::vector<std::string>& arguments, const std::string& output,
                       int* readyPipe, std::optional<unsigned> descriptorLimit,
                       const std::optional<std::string>& runtimeFolder) {
    // argv holds pointers into argumentStrings, which stays alive until after execve; argv[0] is
    // the path itself.
    std::vector<std::string> argumentStrings{path};
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argumentStrings) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // Built before the loop, so its buffer lives as long as envp points into it.
    std::string runtimeEntry = "XDG_RUNTIME_DIR=" + runtimeFolder.value_or("");
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (runtimeFolder && std::strncmp(*entry, "XDG_RUNTIME_DIR=", 16) == 0) {
            continue;
        }
        // Every LISTEN_ variable is left out, so the child inherits no socket-activation settings.
        if (std::strncmp(*entry, "LISTEN_", 7) != 0) {
            envp.push_back(*entry);
        }
    }
    if (runtimeFolder) {
        envp.push_back(runtimeEntry.data());
    }
    envp.push_back(nullptr);

    // Close-on-exec keeps these descriptors out of any other child; the dup2 copies made in the
    // child do not carry that flag.
    const int outputDescriptor = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int nullDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int pipe[2] = {-1, -1};
    if (outputDescriptor < 0 || nullDescriptor < 0 || (readyPipe != nullptr && ::pipe2(pipe, O_CLOEXEC) != 0)) {
        throw std::runtime_error(std::string("cannot prepare a child: ") + std::strerror(errno));
    }
    // Computed before fork and clamped to the hard maximum, so 64 stays 64 under a hard limit of
    // 1048576 and the child only has to call setrlimit.
    rlimit limit{};
    if (descriptorLimit) {
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::min<rlim_t>(*descriptorLimit, limit.rlim_max);
    }
    // In the child, stdin reads /dev/null, stdout goes to the ready pipe or the output file,
    // stderr to the output file, and every descriptor from 3 up is closed before execve; exit
    // status 127 marks a failure there.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        if (descriptorLimit && ::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            ::_exit(127);
        }
        ::dup2(nullDescriptor, 0);
        ::dup2(readyPipe != nullptr ? pipe[1] : outputDescriptor, 1);
        ::dup2(outputDescriptor, 2);
        ::close_range(3, ~0U, 0);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outputDescriptor);
    ::close(nullDescriptor);
    // The parent closes the write end, so a read on the read end sees end of file once the child
    // is gone.
    if (readyPipe != nullptr) {
        ::close(pipe[1]);
        *readyPipe = pipe[0];
    }
    // Checked only after the descriptors are closed, so a failed fork leaks none of them.
    if (pid < 0) {
        throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    }
    return pid;
}

// A limit of 0 means the inherited limit is left unchanged.
int ParlexWorld::startParlex() {
    return startParlexWithDescriptorLimit(0);
}

// Waits for Parlex's socket file at run/xpc/<service name>, polling every 2 ms. If Parlex exits
// first it is collected and its output goes into the exception.
int ParlexWorld::startParlexWithDescriptorLimit(unsigned limit) {
    parlex_ = spawn(parlexPath_, parlexArguments_, root_ + "/parlex.out", nullptr,
                    limit > 0 ? std::optional<unsigned>(limit) : std::nullopt);
    parlexReaped_ = false;
    const std::string socket = runtime_ + "/xpc/" + serviceName();
    const auto deadline = std::chrono::steady_clock::now() + safetyNet;
    while (!fs::exists(socket)) {
        int status = 0;
        if (::waitpid(parlex_, &status, WNOHANG) == parlex_) {
            parlexReaped_ = true;
            throw std::runtime_error("parlex ended at start: " + readFile(root_ + "/parlex.out"));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("parlex did not open its service in time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return parlex_;
}

// Returns the exit code, or 128 plus the signal number when a signal ended it (SIGKILL gives 137);
// returns nullopt once the deadline passes.
std::optional<int> ParlexWorld::waitForParlexExit(std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        int status = 0;
        if (::waitpid(parlex_, &status, WNOHANG) == parlex_) {
            parlexReaped_ = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int ParlexWorld::startApplication(const std::vector<std::string>& arguments) {
    return startApplicationIn(std::nullopt, arguments);
}

int ParlexWorld::startApplicationInRuntimeFolder(const std::string& runtimeFolder,
                                                 const std::vector<std::string>& arguments) {
    return startApplicationIn(runtimeFolder, arguments);
}

// The pid and the pipe are recorded before waiting, so the destructor cleans them up even when
// this throws.
int ParlexWorld::startApplicationIn(const std::optional<std::string>& runtimeFolder,
                                    const std::vector<std::string>& arguments) {
    int ready = -1;
    const int pid = spawn(appExecutable_, arguments, root_ + "/application.out", &ready, std::nullopt, runtimeFolder);
    children_.push_back(pid);
    pipes_.push_back(ready);
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + safetyNet;
    // Output may arrive in pieces, so it accumulates until ready followed by a newline appears
    // anywhere in it; the time left is recomputed on every round.
    while (said.find("ready\n") == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{ready, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            throw std::runtime_error("the application did not get ready in time");
        }
        char buffer[64];
        const ssize_t received = ::read(ready, buffer, sizeof buffer);
        // Zero bytes means end of file: the child closed its stdout, which it does when it exits.
        if (received <= 0) {
            throw std::runtime_error("the application ended at start: " + readFile(root_ + "/application.out"));
        }
        said.append(buffer, static_cast<std::size_t>(received));
    }
    return pid;
}

// Scans the numeric entries of /proc for processes whose exe link names the installed executable,
// so it also finds instances Parlex started; a link ending in " (deleted)" still counts.
std::vector<int> ParlexWorld::applicationProcesses() const {
    std::vector<int> found;
    if (appExecutable_.empty()) {
        return found;
    }
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code unreadable;
        const std::string executable = fs::read_symlink(entry.path() / "exe", unreadable).string();
        if (!unreadable && (executable == appExecutable_ || executable == appExecutable_ + " (deleted)")) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

// Splits each line of the form [date] [level] [category] [pid] message. For "[d] [info] [Parlex]
// [12] Parlex started" this gives level info, category Parlex, pid 12 and the message "Parlex
// started"; a line with fewer than four bracketed fields is skipped.
std::vector<ParlexWorld::LogLine> ParlexWorld::logLines() const {
    std::vector<LogLine> lines;
    std::istringstream text(readFile(home_ + "/Library/Quillon/Logs/quillon-for-xcode.log"));
    std::string line;
    while (std::getline(text, line)) {
        // "[" date "] [" level "] [" category "] [" pid "] " message
        std::vector<std::string> fields;
        std::size_t at = 0;
        while (fields.size() < 4 && at < line.size() && line[at] == '[') {
            const std::size_t end = line.find("] ", at);
            if (end == std::string::npos) {
                break;
            }
            fields.push_back(line.substr(at + 1, end - at - 1));
            at = end + 2;
        }
        if (fields.size() == 4) {
            lines.push_back({fields[1], fields[2], std::atoi(fields[3].c_str()), line.substr(at)});
        }
    }
    return lines;
}

std::vector<std::string> ParlexWorld::logMessages(std::string_view category) const {
    std::vector<std::string> messages;
    for (const auto& line : logLines()) {
        if (line.category == category) {
            messages.push_back(line.message);
        }
    }
    return messages;
}

// Counts the entries in the process's fd directory; returns -1 when it cannot be read, for example
// when the process has gone.
int ParlexWorld::descriptorCount(int processIdentifier) {
    std::error_code error;
    int count = 0;
    for (fs::directory_iterator it("/proc/" + std::to_string(processIdentifier) + "/fd", error), end;
         !error && it != end; it.increment(error)) {
        ++count;
    }
    return error ? -1 : count;
}

std::chrono::milliseconds ParlexWorld::processorTime(int processIdentifier) {
    // After the command's closing parenthesis: state is field 3, utime and stime are fields 14 and 15.
    const std::string stat = readFile("/proc/" + std::to_string(processIdentifier) + "/stat");
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) {
        return std::chrono::milliseconds(-1);
    }
    // The text after ") " begins at field 3, hence the index starts there. With utime 30, stime 20
    // and 100 ticks per second this gives 500 ms; a stat without a parenthesis gives -1 ms.
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    long long ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index >= 14) {
            ticks += std::atoll(field.c_str());
        }
    }
    return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

// True only when every thread's state is T (stopped); false when any thread is in another state,
// none are found or the task directory cannot be read.
bool ParlexWorld::allThreadsStopped(int processIdentifier) {
    std::error_code error;
    std::size_t threads = 0;
    for (fs::directory_iterator it("/proc/" + std::to_string(processIdentifier) + "/task", error), end;
         !error && it != end; it.increment(error)) {
        // The state is the field after the command's closing parenthesis.
        const std::string stat = readFile(it->path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'T') {
            return false;
        }
        ++threads;
    }
    return !error && threads > 0;
}

} // namespace parlex::endtoend
