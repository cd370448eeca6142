/*
 * Runs the xpc-peer fixture as a separate process to check what needs a real second process. That
 * covers an endpoint relayed by a third process, the pid and user a connection reports,
 * interruption and invalidation when the service exits, a name held by a live process, and a
 * socket handed over by socket activation. Each test starts a PeerProcess and waits for its
 * "ready" line before connecting by name. It invalidates its connections and listeners at the end.
 * Every test gets its own TemporaryRuntimeDirectory from the fixture.
 */
#include "Platform/XPC/XPCError.hpp"
#include "Tests/Fixtures/XPCPeer/PeerInterface.hpp"
#include "Tests/Platform/XPC/XPCTestSupport.hpp"
#include "Tests/Support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace platform::xpc;
using namespace xpctest;

// The fixture program xpc-peer, started and ended by the test, its standard output and error read through a pipe;
// `activationSocket` is handed over as systemd does.
class PeerProcess : public platform::ChildProcess {
public:
    explicit PeerProcess(const std::vector<std::string>& arguments, int activationSocket = -1)
        : ChildProcess(XPC_PEER_PATH, arguments, {.readStandardError = true, .activationSocket = activationSocket}) {}
};

// Connects by name to a peer started with "serve". The store interface is set before resume, as
// every connection in these tests does.
Connection storeClient(const std::string& name) {
    const Connection connection = Connection::machService(name);
    connection.setRemoteObjectInterface(xpcpeer::storeInterface());
    connection.resume();
    return connection;
}

class ProcessTest : public ::testing::Test {
protected:
    TemporaryRuntimeDirectory runtime;
};

TEST_F(ProcessTest, AnEndpointHandedOnByAThirdProcessReachesItsListener) {
    // This process plays the extension service, one peer plays Parlex and another the client that asks for it.
    const Listener service = Listener::anonymous();
    const auto delegate = std::make_shared<RecordingDelegate>();
    service.setDelegate(delegate);
    service.resume();
    PeerProcess store({"serve", "store"});
    // The "ready" line means the peer is serving, so connecting by name right after does not race
    // its start-up.
    ASSERT_EQ(store.readLine(), "ready");
    const Connection registration = storeClient("store");
    // The store peer keeps the endpoint of this process's anonymous listener, and the client peer
    // later fetches it from there.
    EXPECT_EQ(errorCode(callAndWait(registration, "storeEndpoint:withReply:", {service.endpoint()})), 0);

    PeerProcess client({"call-through", "store", "from a third process"});
    EXPECT_EQ(client.readLine(), "from a third process");
    // The pid is taken before wait reaps the child, to compare it with the pid the accepted
    // connection reported.
    const pid_t clientPid = client.pid();
    EXPECT_EQ(client.wait(), 0);
    EXPECT_EQ(delegate->service->echoed(), std::vector<std::string>{"from a third process"});
    ASSERT_EQ(delegate->connections().size(), 1u);
    // The single accepted connection came from the client peer, not from the store that relayed
    // the endpoint.
    EXPECT_EQ(delegate->connections()[0].processIdentifier(), clientPid);

    // What comes back from the store is the same listener.
    const Arguments fetched = replyOf(callAndWait(registration, "fetchEndpointWithReply:", {}));
    EXPECT_TRUE(fetched.at(0).endpoint() == service.endpoint());
    registration.invalidate();
    service.invalidate();
}

TEST_F(ProcessTest, AConnectionThroughAnEndpointKnowsTheListenersProcess) {
    PeerProcess store({"serve", "store"});
    ASSERT_EQ(store.readLine(), "ready");
    const Connection registration = storeClient("store");
    const Arguments fetched = replyOf(callAndWait(registration, "fetchEndpointWithReply:", {}));
    ASSERT_FALSE(fetched.at(0).isAbsent());
    const Connection through = Connection::endpoint(fetched.at(0).endpoint());
    through.setRemoteObjectInterface(xpcpeer::storeInterface());
    through.resume();
    EXPECT_EQ(replyOf(callAndWait(through, "echo:withReply:", {"who"})).at(0).text(), "who");
    // The endpoint connection and the named one both report the store's pid, since the store's
    // process is the one behind both.
    EXPECT_EQ(through.processIdentifier(), store.pid());
    EXPECT_EQ(registration.processIdentifier(), store.pid());
    EXPECT_EQ(through.effectiveUserIdentifier(), ::geteuid());
    through.invalidate();
    registration.invalidate();
}

TEST_F(ProcessTest, AServiceThatEndsWithoutReplyingInterruptsItsClients) {
    PeerProcess store({"serve", "store"});
    ASSERT_EQ(store.readLine(), "ready");
    const Connection connection = storeClient("store");
    std::atomic<int> interrupted{0}, invalidated{0};
    connection.setInterruptionHandler([&] { ++interrupted; });
    connection.setInvalidationHandler([&] { ++invalidated; });
    EXPECT_EQ(errorCode(callAndWait(connection, "echo:withReply:", {"hello"})), 0);
    // The peer exits without answering, so the pending reply fails with NSXPCConnectionInterrupted
    // rather than invalidation.
    EXPECT_EQ(errorCode(callAndWait(connection, "quitWithReply:", {})), NSXPCConnectionInterrupted);
    EXPECT_EQ(store.wait(), 0);
    // The handlers run asynchronously, so their counts are polled with eventually rather than read
    // at once.
    EXPECT_TRUE(eventually([&] { return interrupted.load() == 1; }));
    // Nobody serves the name any more: the next message cannot connect, which invalidates the connection.
    EXPECT_EQ(errorCode(callAndWait(connection, "echo:withReply:", {"anyone?"})), NSXPCConnectionInvalid);
    EXPECT_TRUE(eventually([&] { return invalidated.load() == 1; }));
}

TEST_F(ProcessTest, ANameHeldByAnotherLiveProcessIsReportedAndFreedWhenItDies) {
    PeerProcess holder({"serve", "svc"});
    ASSERT_EQ(holder.readLine(), "ready");
    const Listener listener = Listener::machService("svc");
    const auto delegate = std::make_shared<RecordingDelegate>();
    listener.setDelegate(delegate);
    // resume throws serviceNameInUse while the holder lives, and the description names the
    // holder's pid.
    try {
        listener.resume();
        FAIL() << "took a name another process holds";
    } catch (const XPCError& error) {
        EXPECT_EQ(error.errorCode(), XPCError::Code::serviceNameInUse);
        EXPECT_NE(error.localizedDescription().find("(pid " + std::to_string(holder.pid()) + ")"), std::string::npos)
            << error.localizedDescription();
    }
    holder.kill(); // leaves its socket behind
    // Even though the killed holder's socket file remains, the name can be taken again.
    const Listener successor = Listener::machService("svc");
    successor.setDelegate(delegate);
    successor.resume();
    const Connection connection = Connection::machService("svc");
    connection.setRemoteObjectInterface(testInterface());
    connection.resume();
    EXPECT_EQ(replyOf(callAndWait(connection, "echo:withReply:", {"mine now"})).at(0).text(), "mine now");

    // And the other way round: a process that finds the name held says why and exits with status 1.
    PeerProcess latecomer({"serve", "svc"});
    // Now this test process holds the name, so the message carries getpid().
    EXPECT_EQ(latecomer.readLine(),
              "The service name \"svc\" is held by another process (pid " + std::to_string(::getpid()) + ")");
    EXPECT_EQ(latecomer.wait(), 1);
    connection.invalidate();
    successor.invalidate();
}

TEST_F(ProcessTest, ASocketPassedBySocketActivationIsAdoptedWithoutTakingTheLock) {
    const std::string folder = runtime.serviceDirectory();
    // The test makes the service folder itself at 0700, because no listener in this process has
    // prepared it.
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/activated";
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The socket is already bound and listening when the peer starts, as a service manager would
    // leave it. The test closes its own copy once the peer has it.
    ASSERT_EQ(::listen(socket, 16), 0);
    PeerProcess service({"serve", "activated"}, socket);
    ::close(socket);
    ASSERT_EQ(service.readLine(), "ready");
    const Connection connection = storeClient("activated");
    EXPECT_EQ(replyOf(callAndWait(connection, "echo:withReply:", {"on demand"})).at(0).text(), "on demand");
    const int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Getting the exclusive lock without waiting shows that the activated service holds no lock
    // beside its socket.
    EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0) << "the activated service took the lock";
    ::close(lock);
    connection.invalidate();
}

} // namespace
