/*
 * Starts an executable in a forked child with the parent's environment filtered and extended,
 * sending its standard output, and optionally standard error, to a pipe the parent reads line by
 * line. With an activation socket, the child gets that socket as descriptor 3 along with
 * LISTEN_FDS and LISTEN_PID, the systemd socket-activation convention, and inherited LISTEN_
 * variables are dropped. wait polls for the exit until a deadline; kill and the destructor end the
 * child with SIGKILL and reap it.
 */
#include "Tests/Support/ChildProcess.hpp"

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

ChildProcess::ChildProcess(const std::string& executable, const std::vector<std::string>& arguments)
    : ChildProcess(executable, arguments, Options{}) {}

ChildProcess::ChildProcess(const std::string& executable, const std::vector<std::string>& arguments, Options options) {
    std::vector<std::string> argumentStrings = {executable};
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        const auto name = variable.substr(0, variable.find('='));
        // Variables named in options.environment are dropped here and added below with the new
        // value, so an override replaces rather than duplicates.
        bool passed = !options.environment.contains(std::string(name));
        for (const auto& prefix : options.withoutVariablesStartingWith) {
            passed = passed && !name.starts_with(prefix);
        }
        if (options.activationSocket >= 0) {
            passed = passed && !name.starts_with("LISTEN_");
        }
        if (passed) {
            environment.emplace_back(variable);
        }
    }
    for (const auto& [name, value] : options.environment) {
        environment.push_back(name + "=" + value);
    }
    // The child writes its own pid into this entry: only it knows the number before exec.
    char listenPid[32] = "LISTEN_PID=";
    std::string listenFds = "LISTEN_FDS=1";
    // argv and envp point into strings that stay alive until execve.
    std::vector<char*> argv;
    for (auto& argument : argumentStrings) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    if (options.activationSocket >= 0) {
        envp.push_back(listenFds.data());
        envp.push_back(listenPid);
    }
    envp.push_back(nullptr);
    int output[2];
    // O_CLOEXEC keeps the pipe ends out of the program; dup2 onto 1 and 2 gives descriptors
    // without that flag.
    if (::pipe2(output, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe for " + executable);
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here on.
        ::dup2(output[1], 1);
        if (options.readStandardError) {
            ::dup2(output[1], 2);
        }
        // fcntl clears close-on-exec even when activationSocket is already 3 and dup2 changes
        // nothing.
        if (options.activationSocket >= 0) {
            ::dup2(options.activationSocket, 3);
            ::fcntl(3, F_SETFD, 0);
            char digits[16];
            int length = 0;
            // Digits are collected backwards without library formatting: pid 407 gives "704",
            // copied out reversed as "407".
            for (pid_t pid = ::getpid(); pid > 0; pid /= 10) {
                digits[length++] = static_cast<char>('0' + pid % 10);
            }
            char* end = listenPid + std::strlen("LISTEN_PID=");
            while (length > 0) {
                *end++ = digits[--length];
            }
            *end = '\0';
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(output[1]);
    // The write end is closed in both cases, since the parent only reads.
    if (pid_ < 0) {
        ::close(output[0]);
        throw std::runtime_error("cannot start " + executable);
    }
    output_ = output[0];
}

ChildProcess::~ChildProcess() {
    kill();
    if (output_ >= 0) {
        ::close(output_);
    }
}

std::string ChildProcess::readLine(std::chrono::milliseconds safetyNet) {
    const auto deadline = std::chrono::steady_clock::now() + safetyNet;
    std::string line;
    char byte;
    while (true) {
        // Recomputed for each byte, so the whole line shares one deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{output_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0 ||
            ::read(output_, &byte, 1) != 1) {
            // On timeout, end of stream or error, the partial line read so far is returned.
            return line;
        }
        if (byte == '\n') {
            return line;
        }
        line.push_back(byte);
    }
}

int ChildProcess::wait(std::chrono::milliseconds safetyNet) {
    const auto deadline = std::chrono::steady_clock::now() + safetyNet;
    while (pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // A death by signal gives 128 plus its number, so SIGKILL (9) gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            break;
        }
        ::poll(nullptr, 0, 5);
    }
    // -1 on timeout or when no child is left; a running child keeps running.
    return -1;
}

// Reaps after killing, so no zombie remains; pid_ -1 makes a second call do nothing.
void ChildProcess::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

} // namespace platform
