#include "Tests/Platform/XPC/XPCTestSupport.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace platform::xpc;
using namespace xpctest;

constexpr uid_t nobody = 65534;

// What the child saw after sending a call.
enum ChildResult { closedWithoutAnswer = 0, answered = 3, noAnswerInTime = 4, couldNotConnect = 10, couldNotDrop = 20 };

// The child's part: raw system calls only, as it is forked from a process with other threads.
int sendCallAndWatch(int socket, const std::vector<std::uint8_t>& frame) {
    ::send(socket, frame.data(), frame.size(), MSG_NOSIGNAL); // may fail once the peer has closed: that is the point
    pollfd entry{socket, POLLIN, 0};
    if (::poll(&entry, 1, 5000) <= 0) {
        return noAnswerInTime;
    }
    char byte;
    const ssize_t received = ::recv(socket, &byte, 1, 0);
    return received > 0 ? answered : closedWithoutAnswer;
}

int connectByPath(const char* path) {
    const int socket = static_cast<int>(::syscall(SYS_socket, AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof(address.sun_path) - 1);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        return -1;
    }
    return socket;
}

int connectThroughEndpoint(int endpoint) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
        return -1;
    }
    char byte = 0;
    iovec vector{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &ends[1], sizeof(int));
    if (::sendmsg(endpoint, &message, MSG_NOSIGNAL) != 1) {
        return -1;
    }
    ::close(ends[1]);
    return ends[0];
}

class PeerCheckTest : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(PeerCheckTest, APeerOfAnotherUserIsClosedBeforeAnythingOfItIsRead) {
    const auto [throughEndpoint, otherUser] = GetParam();
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a peer as another user";
    }
    TemporaryRuntimeDirectory runtime;
    const auto delegate = std::make_shared<RecordingDelegate>();
    const Listener listener = throughEndpoint ? Listener::anonymous() : Listener::machService("svc");
    listener.setDelegate(delegate);
    listener.resume();
    const Endpoint endpoint = listener.endpoint();
    const std::string path = runtime.serviceDirectory() + "/svc";
    if (!throughEndpoint) {
        // The folder stays ours alone in production; only this test opens it so that the other user can knock.
        ::chmod(runtime.path().c_str(), 0711);
        ::chmod(runtime.serviceDirectory().c_str(), 0711);
        ::chmod(path.c_str(), 0777);
    }
    const std::vector<std::uint8_t> frame = callFrame(1, "echo:withReply:", {"let me in"});

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (otherUser && (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
                             ::syscall(SYS_setresgid, nobody, nobody, nobody) != 0 ||
                             ::syscall(SYS_setresuid, nobody, nobody, nobody) != 0)) {
            ::_exit(couldNotDrop);
        }
        const int socket = throughEndpoint ? connectThroughEndpoint(endpoint.nativeHandle()) : connectByPath(path.c_str());
        ::_exit(socket < 0 ? couldNotConnect : sendCallAndWatch(socket, frame));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (otherUser) {
        EXPECT_EQ(WEXITSTATUS(status), closedWithoutAnswer);
        EXPECT_EQ(delegate->offered(), 0);
    } else {
        EXPECT_EQ(WEXITSTATUS(status), answered);
        EXPECT_EQ(delegate->offered(), 1);
    }
    EXPECT_EQ(delegate->service->calls(), otherUser ? 0 : 1);
    listener.invalidate();
}

INSTANTIATE_TEST_SUITE_P(ByNameAndThroughAnEndpoint, PeerCheckTest,
    ::testing::Combine(::testing::Bool(), ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) ? "Endpoint" : "Name") + (std::get<1>(info.param) ? "OtherUser" : "SameUser");
    });

} // namespace
