/*
 * Exercises how a listener claims, keeps and gives up a service name, and how it treats the
 * connections offered to it. The fixture supplies a temporary runtime directory, a delegate that
 * lasts the whole test, and helpers that open a client for a name and probe it with one echo round
 * trip. Tests set up stale sockets, held lock files, bad service folders and bad names with plain
 * POSIX calls before resuming a listener. They then check both the error that resume throws and
 * what a client sees.
 */
#include "Platform/XPC/XPCError.hpp"
#include "Tests/Platform/XPC/XPCTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace platform::xpc;
using namespace xpctest;

// Turns a throwing resume into its error code so that table-driven cases can compare it; when
// resume does not throw, Code{0} is returned in its place.
XPCError::Code resumeFailure(const Listener& listener) {
    try {
        listener.resume();
    } catch (const XPCError& error) {
        return error.errorCode();
    }
    return XPCError::Code{0};
}

// A socket file with nobody listening, as a crashed owner leaves it.
void leaveStaleSocket(const std::string& path) {
    // Binding creates the socket file, and closing without ever calling listen leaves that file on
    // disk with nothing accepting, so connecting to it is refused. ASSERT_EQ only returns from
    // this helper, so the calling test carries on after a failed bind.
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
    ::close(descriptor);
}

// lstat reports a symlink itself rather than following it; 0 means nothing is at the path, which
// the tests read as removed.
ino_t inodeOf(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

class ListenerTest : public ::testing::Test {
protected:
    // Returns a resumed connection to the named service, set up with the shared test interface and
    // ready for callAndWait.
    Connection client(const std::string& name) const {
        const Connection connection = Connection::machService(name);
        connection.setRemoteObjectInterface(testInterface());
        connection.resume();
        return connection;
    }
    // True only when one echo call comes back without an error; the connection is invalidated
    // before returning, so repeated probes do not leave connections open.
    bool serves(const std::string& name) const {
        const Connection connection = client(name);
        const Outcome outcome = callAndWait(connection, "echo:withReply:", {"ping"});
        connection.invalidate();
        return errorCode(outcome) == 0;
    }
    // Creates the service folder with owner-only permissions before any listener does. The
    // assertion fails if the folder already exists, so tests call this only before their first
    // resume.
    void makeServiceDirectory() const { ASSERT_EQ(::mkdir(runtime.serviceDirectory().c_str(), 0700), 0); }

    TemporaryRuntimeDirectory runtime;
    // The fixture holds the delegate for the whole test, because a listener whose delegate has
    // been released refuses every connection, as the orphan case below shows.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

// Both listeners live in this process, so the pid in the message is getpid(); the second
// listener's failed resume must leave the first one still answering.
TEST_F(ListenerTest, ASecondListenerForAHeldNameReportsWhoHoldsIt) {
    const Listener first = Listener::machService("svc");
    first.setDelegate(delegate);
    first.resume();
    const Listener second = Listener::machService("svc");
    try {
        second.resume();
        FAIL() << "the name was taken twice";
    } catch (const XPCError& error) {
        EXPECT_EQ(error.errorCode(), XPCError::Code::serviceNameInUse);
        EXPECT_EQ(error.localizedDescription(),
                  "The service name \"svc\" is held by another process (pid " + std::to_string(::getpid()) + ")");
    }
    EXPECT_TRUE(serves("svc")) << "the owner must not be disturbed";
    first.invalidate();
}

// The socket file exists but nobody holds the lock, so resume is free to replace the file and bind
// afresh.
TEST_F(ListenerTest, TheOwnerOfTheLockReplacesAStaleSocket) {
    makeServiceDirectory();
    const std::string path = runtime.serviceDirectory() + "/svc";
    leaveStaleSocket(path);
    const Listener listener = Listener::machService("svc");
    listener.setDelegate(delegate);
    listener.resume();
    EXPECT_TRUE(serves("svc")); // a stale socket would have refused the connection
    listener.invalidate();
}

TEST_F(ListenerTest, ASocketPathIsLeftAloneWhileAnotherProcessHoldsTheLock) {
    makeServiceDirectory();
    const std::string path = runtime.serviceDirectory() + "/svc";
    leaveStaleSocket(path);
    const ino_t stale = inodeOf(path);
    // The lock is a sibling file with a .lock suffix. flock locks belong to the open file, so the
    // listener's own open and flock fail even though it is this same process that holds the lock.
    const int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const Listener listener = Listener::machService("svc");
    EXPECT_EQ(resumeFailure(listener), XPCError::Code::serviceNameInUse);
    // An unchanged inode shows the refused listener neither removed nor rebound the socket path.
    EXPECT_EQ(inodeOf(path), stale);
    ::close(lock);
    // Once the lock is free the name can be taken (the failed listener took nothing and stays suspended).
    const Listener next = Listener::machService("svc");
    next.setDelegate(delegate);
    next.resume();
    EXPECT_TRUE(serves("svc"));
    next.invalidate();
}

// A nonzero inode after resume shows the socket exists, and zero after invalidate shows it was
// unlinked, which frees the name for a successor.
TEST_F(ListenerTest, InvalidatingGivesTheNameUpAndRemovesItsSocket) {
    const Listener listener = Listener::machService("svc");
    listener.setDelegate(delegate);
    listener.resume();
    const std::string path = runtime.serviceDirectory() + "/svc";
    EXPECT_NE(inodeOf(path), 0u);
    listener.invalidate();
    EXPECT_EQ(inodeOf(path), 0u);
    EXPECT_FALSE(serves("svc"));
    const Listener successor = Listener::machService("svc");
    successor.setDelegate(delegate);
    successor.resume();
    EXPECT_TRUE(serves("svc"));
    successor.invalidate();
}

// Each case rebuilds the service folder in one unsafe shape. The listener must refuse to resume,
// and a client must refuse to connect through that folder, ending invalid.
TEST_F(ListenerTest, AServiceFolderThatIsNotOursAloneIsRefusedOnBothSides) {
    const std::string folder = runtime.serviceDirectory();
    const std::string elsewhere = runtime.path() + "/elsewhere";
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"readable by others",
         [&] {
             ::mkdir(folder.c_str(), 0700);
             ::chmod(folder.c_str(), 0755);
         }},
        {"a link to a good folder",
         [&] {
             ::mkdir(elsewhere.c_str(), 0700);
             ::symlink(elsewhere.c_str(), folder.c_str());
         }},
        {"a file", [&] { ::close(::open(folder.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)); }},
        {"of another user",
         [&] {
             ::mkdir(folder.c_str(), 0700);
             // Giving the folder to another owner needs root, so the loop below skips this case
             // for other users.
             [[maybe_unused]] int r = ::chown(folder.c_str(), 65534, 65534);
         }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        if (std::string(entry.what) == "of another user" && ::geteuid() != 0) {
            continue;
        }
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(elsewhere);
        entry.make();
        const Listener listener = Listener::machService("svc");
        EXPECT_EQ(resumeFailure(listener), XPCError::Code::unsafeServiceDirectory);
        EXPECT_EQ(errorCode(callAndWait(client("svc"), "echo:withReply:", {"x"})), NSXPCConnectionInvalid);
    }
}

TEST_F(ListenerTest, NamesThatCannotBeASocketAreRefusedWithoutHarm) {
    // Covers an empty name, the two dot entries, a name with a separator, and a name whose 120
    // characters alone are more than sockaddr_un's path can hold on Linux.
    for (const std::string& name :
         {std::string(), std::string("."), std::string(".."), std::string("a/b"), std::string(120, 'n')}) {
        SCOPED_TRACE(name);
        const Listener listener = Listener::machService(name);
        EXPECT_EQ(resumeFailure(listener), XPCError::Code::invalidServiceName);
        EXPECT_EQ(errorCode(callAndWait(client(name), "echo:withReply:", {"x"})), NSXPCConnectionInvalid);
    }
}

TEST_F(ListenerTest, AConnectionTheDelegateRefusesIsClosedWithoutACallReachingAnything) {
    // A delegate constructed with false refuses every connection; both listeners share it, so
    // offered() counts one offer from each.
    const auto refusing = std::make_shared<RecordingDelegate>(false);
    const Listener named = Listener::machService("svc");
    named.setDelegate(refusing);
    named.resume();
    const Listener anonymous = Listener::anonymous();
    anonymous.setDelegate(refusing);
    anonymous.resume();
    // The client cannot tell a refusal from a service that went away: interrupted for a name, invalid for an endpoint.
    EXPECT_EQ(errorCode(callAndWait(client("svc"), "echo:withReply:", {"x"})), NSXPCConnectionInterrupted);
    const Connection through = Connection::endpoint(anonymous.endpoint());
    through.setRemoteObjectInterface(testInterface());
    through.resume();
    EXPECT_EQ(errorCode(callAndWait(through, "echo:withReply:", {"x"})), NSXPCConnectionInvalid);
    EXPECT_EQ(refusing->offered(), 2);
    EXPECT_EQ(refusing->service->calls(), 0);

    // Without a delegate, or once it is gone, every connection is refused.
    const Listener orphan = Listener::anonymous();
    {
        // The only shared_ptr to this delegate dies at the closing brace, before resume, so no
        // delegate is left when the client connects.
        auto shortLived = std::make_shared<RecordingDelegate>();
        orphan.setDelegate(shortLived);
    }
    orphan.resume();
    const Connection toOrphan = Connection::endpoint(orphan.endpoint());
    toOrphan.setRemoteObjectInterface(testInterface());
    toOrphan.resume();
    EXPECT_EQ(errorCode(callAndWait(toOrphan, "echo:withReply:", {"x"})), NSXPCConnectionInvalid);
    named.invalidate();
    anonymous.invalidate();
    orphan.invalidate();
}

// Invalidating the listener stops new connections only; the connection it already accepted must
// still echo "after".
TEST_F(ListenerTest, ConnectionsAlreadyAcceptedOutliveTheirListener) {
    const Listener listener = Listener::machService("svc");
    listener.setDelegate(delegate);
    listener.resume();
    const Connection connection = client("svc");
    EXPECT_EQ(errorCode(callAndWait(connection, "echo:withReply:", {"before"})), 0);
    listener.invalidate();
    EXPECT_EQ(replyOf(callAndWait(connection, "echo:withReply:", {"after"})).at(0).text(), "after");
    connection.invalidate();
}

} // namespace
