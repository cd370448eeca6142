/*
 * Tests XPCService, which builds its connection on XPCServiceActor at the first read and keeps it
 * until it is marked invalidated. It reports peer events to a delegate held weakly. The helpers
 * read the connection, the build count and the mark by running blocks through onXPCServiceActor.
 * callValue turns a connection error into its code so results compare as integers. With a
 * mach-service peer, a drop is an interruption and the connection is kept; with an anonymous
 * endpoint it is an invalidation, which marks the connection for rebuild.
 */
#include "ConnectionTestSupport.hpp"
#include "TestPeer.hpp"

#include "Platform/XPC/XPCError.hpp"
#include "XPCShared/WithRemoteProxy.hpp"
#include "XPCShared/XPCService.hpp"
#include "XPCShared/XPCServiceActor.hpp"

#include <algorithm>
#include <thread>

namespace xpcshared::testing {
namespace {

using platform::xpc::Arguments;
using platform::xpc::Connection;
using platform::xpc::Proxy;

// Counts the connections it builds (on XPCServiceActor, where buildConnection runs).
class CountingService : public XPCService {
public:
    using XPCService::XPCService;
    // Only touched inside blocks run through onXPCServiceActor.
    int built = 0;

protected:
    Connection buildConnection() override {
        ++built;
        // Counts the build, then builds the connection the way XPCService does.
        return XPCService::buildConnection();
    }
};

class RecordingDelegate : public XPCServiceDelegate {
public:
    boost::asio::awaitable<void> connectionDidInvalidate() override {
        invalidated.fetch_add(1);
        co_return;
    }
    boost::asio::awaitable<void> connectionDidInterrupt() override {
        interrupted.fetch_add(1);
        co_return;
    }
    std::atomic<int> invalidated{0};
    std::atomic<int> interrupted{0};
};

class XPCServiceTest : public ConnectionTest {
protected:
    std::shared_ptr<CountingService> makeService(XPCService::Kind kind) {
        // Every service under test speaks peerInterface and logs through the fixture's logger.
        return std::make_shared<CountingService>(std::move(kind), peerInterface(), logger);
    }

    static std::optional<Connection> read(const std::shared_ptr<CountingService>& service) {
        std::optional<Connection> connection;
        // The block captures locals by reference, and the result is read after onXPCServiceActor
        // has returned.
        onXPCServiceActor([&] { connection = service->connection(); });
        return connection;
    }
    static int built(const std::shared_ptr<CountingService>& service) {
        int count = 0;
        onXPCServiceActor([&] { count = service->built; });
        return count;
    }
    static bool isInvalidated(const std::shared_ptr<CountingService>& service) {
        bool invalidated = false;
        onXPCServiceActor([&] { invalidated = service->isInvalidated(); });
        return invalidated;
    }

    // Calls value:withReply: on the connection: the value, or the code of the connection error.
    static std::int64_t callValue(const Connection& connection, std::int64_t value) {
        try {
            return run<std::int64_t>([connection, value] {
                return withRemoteProxy<std::int64_t>(
                    connection, [value](const Proxy& proxy, AutoFinishContinuation<std::int64_t> continuation) {
                        proxy.call("value:withReply:", {value}, [continuation](Arguments values) {
                            continuation.finishReturning(values[0].integer());
                        });
                    });
            });
        } catch (const platform::NSErrorValue& error) {
            // A connection error returns its code in place of a value, so the test can expect, for
            // example, NSXPCConnectionInvalid from a torn-down connection.
            return error.code();
        }
    }

    // Gives handler tasks posted a moment ago the chance to run.
    static void settle() {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The empty block is posted after the handler tasks that arrived during the pause.
        onXPCServiceActor([] {});
    }
};

TEST_F(XPCServiceTest, BuildsItsConnectionAtTheFirstReadAndKeepsIt) {
    auto peer = TestPeer::start("peer");
    auto service = makeService(XPCService::Kind::machService("peer"));
    // Constructing the service builds nothing and connects to nothing.
    settle();
    EXPECT_EQ(built(service), 0);
    EXPECT_EQ(peer->accepted(), 0);

    const auto first = read(service);
    const auto second = read(service);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(*first == *second);
    EXPECT_EQ(built(service), 1);
    EXPECT_EQ(callValue(*first, 7), 7);
    EXPECT_EQ(callValue(*second, 8), 8);
    EXPECT_EQ(peer->accepted(), 1);
}

TEST_F(XPCServiceTest, AMarkedInvalidationTearsTheOldConnectionDownAndBuildsANewOne) {
    auto peer = TestPeer::start();
    auto service = makeService(XPCService::Kind::anonymous(peer->listenerEndpoint()));
    auto delegate = std::make_shared<RecordingDelegate>();
    service->setDelegate(delegate);
    const auto old = read(service);
    ASSERT_EQ(callValue(*old, 1), 1);

    // Marking the service invalidated makes the next read tear the old connection down and build a
    // new one, and clears the mark. The read after that returns the same new connection.
    onXPCServiceActor([&] { service->setIsInvalidated(true); });
    const auto renewed = read(service);
    const auto again = read(service);
    EXPECT_FALSE(*renewed == *old);
    EXPECT_TRUE(*again == *renewed);
    EXPECT_FALSE(isInvalidated(service));
    EXPECT_EQ(built(service), 2);
    // The old connection is invalidated by the rebuild.
    EXPECT_EQ(callValue(*old, 2), platform::xpc::NSXPCConnectionInvalid);
    EXPECT_EQ(callValue(*renewed, 3), 3);
    settle();
    // A teardown made by the service itself is not reported as an invalidation.
    EXPECT_EQ(delegate->invalidated.load(), 0) << "a torn-down connection reports nothing";
}

TEST_F(XPCServiceTest, APeerGoneForGoodMarksTheConnectionAndTellsTheDelegate) {
    auto peer = TestPeer::start();
    auto service = makeService(XPCService::Kind::anonymous(peer->listenerEndpoint()));
    auto delegate = std::make_shared<RecordingDelegate>();
    service->setDelegate(delegate);
    const auto old = read(service);
    ASSERT_EQ(callValue(*old, 1), 1);

    // An anonymous peer going away invalidates the connection. The delegate is told, the mark is
    // set, and the next read builds a second connection, which the peer accepts as its second.
    peer->dropConnections();
    ASSERT_TRUE(eventually([&] { return delegate->invalidated.load() == 1; }));
    EXPECT_TRUE(isInvalidated(service));
    const auto renewed = read(service);
    EXPECT_FALSE(*renewed == *old);
    EXPECT_EQ(callValue(*renewed, 4), 4);
    EXPECT_EQ(peer->accepted(), 2);
    EXPECT_EQ(delegate->interrupted.load(), 0);
}

TEST_F(XPCServiceTest, AnInterruptionIsLoggedAndToldButTheConnectionIsKept) {
    auto peer = TestPeer::start("peer");
    auto service = makeService(XPCService::Kind::machService("peer"));
    auto delegate = std::make_shared<RecordingDelegate>();
    service->setDelegate(delegate);
    const auto connection = read(service);
    ASSERT_EQ(callValue(*connection, 1), 1);

    // For a mach-service peer a drop is an interruption. It is logged and told to the delegate,
    // while the same connection stays in use and reaches the peer again.
    peer->dropConnections();
    ASSERT_TRUE(eventually([&] { return delegate->interrupted.load() == 1; }));
    EXPECT_EQ(loggedMessages(), std::vector<std::string>{"XPCService interrupted"});
    EXPECT_FALSE(isInvalidated(service));
    EXPECT_TRUE(*read(service) == *connection);
    EXPECT_EQ(callValue(*connection, 5), 5) << "the next message reaches the service again";
    EXPECT_EQ(built(service), 1);
    EXPECT_EQ(delegate->invalidated.load(), 0);
}

TEST_F(XPCServiceTest, LettingGoOfTheWrapperInvalidatesItsConnectionWithoutTellingTheDelegate) {
    auto peer = TestPeer::start("peer");
    auto service = makeService(XPCService::Kind::machService("peer"));
    auto delegate = std::make_shared<RecordingDelegate>();
    service->setDelegate(delegate);
    const auto connection = read(service);
    ASSERT_EQ(callValue(*connection, 1), 1);

    // Releasing the service invalidates its connection, with no delegate call of either kind.
    service.reset();
    EXPECT_EQ(callValue(*connection, 2), platform::xpc::NSXPCConnectionInvalid);
    settle();
    EXPECT_EQ(delegate->invalidated.load(), 0);
    EXPECT_EQ(delegate->interrupted.load(), 0);
}

TEST_F(XPCServiceTest, WithoutADelegateTheMarkIsStillSetAndInterruptionsStillLogged) {
    auto named = TestPeer::start("peer");
    auto anonymous = TestPeer::start();
    auto toNamed = makeService(XPCService::Kind::machService("peer"));
    auto toEndpoint = makeService(XPCService::Kind::anonymous(anonymous->listenerEndpoint()));
    {
        // One delegate that goes away before anything happens, one never set.
        auto gone = std::make_shared<RecordingDelegate>();
        // The delegate is held weakly and is destroyed at the end of this block, so delegate()
        // then returns null.
        toNamed->setDelegate(gone);
    }
    EXPECT_EQ(toNamed->delegate(), nullptr);
    ASSERT_EQ(callValue(*read(toNamed), 1), 1);
    ASSERT_EQ(callValue(*read(toEndpoint), 1), 1);

    named->dropConnections();
    anonymous->dropConnections();
    // Even with no delegate, the anonymous connection is still marked invalidated and the named
    // one still logs exactly one interruption.
    EXPECT_TRUE(eventually([&] { return isInvalidated(toEndpoint); }));
    EXPECT_TRUE(eventually([&] { return loggedMessages().size() == 1; }));
    EXPECT_EQ(loggedMessages(), std::vector<std::string>{"XPCService interrupted"});
}

} // namespace
} // namespace xpcshared::testing
