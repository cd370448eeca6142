#include "Platform/Foundation/Subprocess.hpp"

#include <cerrno>
#include <csignal>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern "C" {
#include <sys/pidfd.h>
}

namespace platform {

namespace {

SubprocessError systemError(int code) {
    return SubprocessError(code, std::system_category().message(code));
}

// Owns one descriptor that `run` opened, so every way out of it closes the descriptor.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

// The C form of an argument or environment vector that posix_spawn takes; the strings stay owned here, so the
// pointers live as long as this value on `run`'s stack.
class CStringVector {
public:
    void add(std::string text) { texts_.push_back(std::move(text)); }
    char* const* get() {
        pointers_.clear();
        for (auto& text : texts_) {
            pointers_.push_back(text.data());
        }
        pointers_.push_back(nullptr);
        return pointers_.data();
    }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

bool holdsNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

void validate(const std::string& executablePath, const std::vector<std::string>& arguments,
              const Subprocess::Environment& environment) {
    bool valid = !executablePath.empty() && !holdsNul(executablePath);
    for (const auto& argument : arguments) {
        valid = valid && !holdsNul(argument);
    }
    for (const auto& [name, value] : environment) {
        valid = valid && !name.empty() && name.find('=') == std::string::npos && !holdsNul(name) && !holdsNul(value);
    }
    if (!valid) {
        throw systemError(EINVAL);
    }
}

// The spawn descriptions live on `run`'s stack; these give them back to the C library on every way out.
class SpawnFileActions {
public:
    SpawnFileActions() {
        if (int error = ::posix_spawn_file_actions_init(&actions_); error != 0) {
            throw systemError(error);
        }
    }
    ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() {
        if (int error = ::posix_spawnattr_init(&attributes_); error != 0) {
            throw systemError(error);
        }
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// Reads what is available without blocking and throws it away. False once the pipe is at its end or broken. Bounded,
// so a writer faster than this loop cannot keep the caller from looking at the child again.
bool discardAvailable(int fd) {
    char buffer[65536];
    for (int reads = 0; reads < 64; ++reads) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0 || (count < 0 && errno == EINTR)) {
            continue;
        }
        return count < 0 && errno == EAGAIN;
    }
    return true;
}

// Empties the child's standard output until the child ends. With the pidfd the wait ends with the child even when a
// program it left running in the background keeps the pipe open; without one (an old kernel), the pipe's end is the
// best sign there is.
void drainUntilExit(Descriptor& output, const Descriptor& process) {
    const int flags = ::fcntl(output.get(), F_GETFL);
    if (flags < 0 || ::fcntl(output.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
        // Closing the pipe instead makes the child's writes fail rather than leaving it blocked on a full pipe.
        output.reset();
        return;
    }
    while (output.valid()) {
        pollfd watched[2] = {{output.get(), POLLIN, 0}, {process.get(), POLLIN, 0}};
        const nfds_t count = process.valid() ? 2 : 1;
        if (::poll(watched, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            output.reset();
            return;
        }
        if (watched[0].revents != 0 && !discardAvailable(output.get())) {
            output.reset();
            return;
        }
        if (count == 2 && watched[1].revents != 0) {
            // What is left in the pipe, or what a background program writes later, is not the child's to wait for.
            output.reset();
            return;
        }
    }
}

SubprocessTermination reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            // Only when the process reaps its children automatically (SIGCHLD ignored): the status is lost.
            throw systemError(errno);
        }
    }
    if (WIFSIGNALED(status)) {
        return {SubprocessTermination::Reason::uncaughtSignal, WTERMSIG(status)};
    }
    return {SubprocessTermination::Reason::exit, WEXITSTATUS(status)};
}

} // namespace

SubprocessError::SubprocessError(int code, std::string description)
    : code_(code), description_(std::move(description)) {}

SubprocessTermination Subprocess::run(const std::string& executablePath, const std::vector<std::string>& arguments,
                                      const Environment& environment) {
    validate(executablePath, arguments, environment);

    CStringVector argv;
    argv.add(executablePath);
    for (const auto& argument : arguments) {
        argv.add(argument);
    }
    CStringVector envp;
    for (const auto& [name, value] : environment) {
        envp.add(name + "=" + value);
    }

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) < 0) {
        throw systemError(errno);
    }
    Descriptor output(ends[0]);
    Descriptor childOutput(ends[1]);

    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (int error = ::posix_spawn_file_actions_adddup2(actions.get(), childOutput.get(), STDOUT_FILENO); error != 0) {
        throw systemError(error);
    }
    // Descriptors opened elsewhere in the process without close-on-exec (a stream, a library's file) stay ours.
    if (int error = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1); error != 0) {
        throw systemError(error);
    }
    // The child starts with a clean signal state, whatever this thread blocks or the process ignores.
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    posix_spawnattr_setsigmask(attributes.get(), &noSignals);
    posix_spawnattr_setsigdefault(attributes.get(), &allSignals);
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    if (int error =
            ::posix_spawn(&pid, executablePath.c_str(), actions.get(), attributes.get(), argv.get(), envp.get());
        error != 0) {
        throw systemError(error);
    }
    childOutput.reset();

    // The child is ours and not yet reaped, so its id cannot pass to another process before the pidfd is open.
    Descriptor process(::pidfd_open(pid, 0));
    drainUntilExit(output, process);
    return reap(pid);
}

} // namespace platform
