#include "Platform/AppKit/DetachedProcess.hpp"

#include "Platform/Runtime/Executor.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

class Attributes {
public:
    Attributes() { posix_spawnattr_init(&attributes_); }
    ~Attributes() { posix_spawnattr_destroy(&attributes_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
};

void check(int result) {
    if (result != 0) {
        throw std::system_error(result, std::generic_category());
    }
}

// True once the child is reaped (or is no child of ours any more, so there is nothing left to reap).
bool reap(int pidfd) {
    siginfo_t info{};
    for (;;) {
        if (::waitid(P_PIDFD, pidfd, &info, WEXITED | WNOHANG) == 0) {
            return info.si_pid != 0;
        }
        if (errno != EINTR) {
            return true;
        }
    }
}

void reapOnThread(int pidfd) {
    std::thread([pidfd] {
        siginfo_t info{};
        while (::waitid(P_PIDFD, pidfd, &info, WEXITED) != 0 && errno == EINTR) {
        }
        ::close(pidfd);
    }).detach();
}

void waitAndReap(std::shared_ptr<boost::asio::posix::stream_descriptor> descriptor) {
    auto& watched = *descriptor;
    watched.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                       [descriptor = std::move(descriptor)](const boost::system::error_code& error) mutable {
                           if (!reap(descriptor->native_handle()) && !error) {
                               waitAndReap(std::move(descriptor));
                           }
                       });
}

// Takes ownership of the pidfd.
void reapWhenExited(int pidfd) {
    try {
        waitAndReap(std::make_shared<boost::asio::posix::stream_descriptor>(globalExecutor(), pidfd));
    } catch (const std::exception&) {
        // The event loop could not watch it (out of memory or epoll slots): a thread of its own waits instead.
        reapOnThread(pidfd);
    }
}

} // namespace

SpawnedProcess DetachedProcess::spawn(const std::string& executable, const std::vector<std::string>& arguments,
                                      bool searchPath) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& argument : arguments) {
        if (argument.find('\0') != std::string::npos) {
            throw std::system_error(EINVAL, std::generic_category());
        }
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    if (executable.empty() || executable.find('\0') != std::string::npos) {
        throw std::system_error(executable.empty() ? ENOENT : EINVAL, std::generic_category());
    }

    FileActions actions;
    check(posix_spawn_file_actions_addchdir_np(actions.get(), "/"));
    check(posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0));
    check(posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0));
    check(posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0));
    // Our descriptors are close-on-exec already; this also catches those that libraries opened without the flag.
    check(posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1));

    Attributes attributes;
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    check(posix_spawnattr_setsigmask(attributes.get(), &none));
    check(posix_spawnattr_setsigdefault(attributes.get(), &all));
    check(posix_spawnattr_setflags(attributes.get(),
                                   POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));

    // glibc's posix_spawn returns only after the child's exec has either succeeded or failed, and reports the
    // failure itself, so success here means the program is running.
    pid_t pid = 0;
    const int result =
        searchPath ? posix_spawnp(&pid, executable.c_str(), actions.get(), attributes.get(), argv.data(), environ)
                   : posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(), argv.data(), environ);
    check(result);

    // The child is not reaped before this point, so its id still names it.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        const int error = errno;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw std::system_error(error, std::generic_category());
    }
    SpawnedProcess spawned{pid, FileHandle(pidfd)};
    const int watched = ::fcntl(pidfd, F_DUPFD_CLOEXEC, 0);
    if (watched >= 0) {
        reapWhenExited(watched);
    } else {
        // Without a second descriptor the record's own is watched by a thread, which must not close it.
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    return spawned;
}

} // namespace platform
