#pragma once
// Starts notification-peer from a test with the given runtime folder, reads its output line by line, and kills it
// (by its pid) when the object goes.
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace notificationpeer {

class PeerProcess {
public:
    PeerProcess(const std::string& runtimeDirectory, const std::vector<std::string>& arguments) {
        std::vector<std::string> argumentStrings = {NOTIFICATION_PEER_PATH};
        argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, "XDG_RUNTIME_DIR=", 16) != 0) {
                environment.emplace_back(*entry);
            }
        }
        environment.push_back("XDG_RUNTIME_DIR=" + runtimeDirectory);
        std::vector<char*> argv;
        for (auto& argument : argumentStrings) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls from here on.
            ::dup2(output[1], 1);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(output[1]);
        output_ = output[0];
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    ~PeerProcess() {
        kill();
        if (output_ >= 0) {
            ::close(output_);
        }
    }

    // The next line of output; "" at the end or after the safety-net timeout of a few seconds.
    std::string readLine() {
        std::string line;
        char byte;
        while (true) {
            pollfd entry{output_, POLLIN, 0};
            if (::poll(&entry, 1, 5000) <= 0 || ::read(output_, &byte, 1) != 1) {
                return line;
            }
            if (byte == '\n') {
                return line;
            }
            line.push_back(byte);
        }
    }

    // The exit status once it has ended by itself (-1 when it has not within a few seconds).
    int wait() {
        for (int round = 0; round < 500 && pid_ > 0; ++round) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::poll(nullptr, 0, 10);
        }
        return -1;
    }

    // Ends it at once, as a crash would: nothing of its own clean-up runs.
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
};

} // namespace notificationpeer
