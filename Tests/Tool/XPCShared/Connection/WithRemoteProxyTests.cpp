/*
 * Tests withRemoteProxy, which runs a body with a proxy on a connection and a continuation, and
 * turns the first finish into the task's result. Each test starts an anonymous TestPeer, connects
 * to its endpoint with peerInterface and spawns the call through start. endingOf reduces each
 * outcome to an Ending, so one table can compare values and errors alike. The cases pin down which
 * event wins, how error code -100 becomes a cancellation, how connection errors pass through, and
 * how cancellation and late replies end.
 */
#include "ConnectionTestSupport.hpp"
#include "TestPeer.hpp"

#include "Platform/XPC/XPCError.hpp"
#include "XPCShared/WithRemoteProxy.hpp"

#include <thread>

namespace xpcshared::testing {
namespace {

using platform::xpc::Arguments;
using platform::xpc::Connection;
using platform::xpc::Proxy;
using Continuation = AutoFinishContinuation<std::int64_t>;

class WithRemoteProxyTest : public ConnectionTest {
protected:
    // Members initialize in declaration order: peer comes before connection, so the endpoint
    // exists when the connection is built from it.
    WithRemoteProxyTest() : peer(TestPeer::start()), connection(Connection::endpoint(peer->listenerEndpoint())) {
        connection.setRemoteObjectInterface(peerInterface());
        connection.resume();
    }
    // Members are destroyed after this body, connection first and then peer, whose destructor
    // drops its own side too.
    ~WithRemoteProxyTest() override { connection.invalidate(); }

    template <typename Body>
    platform::test::TaskOutcome<std::int64_t> start(Body body, platform::Task* handle = nullptr) {
        // The Connection is captured by value, so the spawned task holds its own Connection object
        // instead of reaching into the fixture.
        return spawn<std::int64_t>(
            [connection = connection, body] { return withRemoteProxy<std::int64_t>(connection, body); }, handle);
    }

    std::shared_ptr<TestPeer> peer;
    Connection connection;
};

// What a call ended with, in a form a table can hold.
struct Ending {
    std::optional<std::int64_t> value;
    std::string errorDomain;
    std::int64_t errorCode = 0;

    friend bool operator==(const Ending&, const Ending&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Ending& ending) {
        return ending.value ? out << "value " << *ending.value
                            : out << "error " << ending.errorDomain << " " << ending.errorCode;
    }
};

// A value maps to itself and a platform::Error to its domain and code. Any other std::exception
// becomes "foreign" with code 0, so every outcome fits one comparable shape.
Ending endingOf(platform::test::TaskOutcome<std::int64_t>& future) {
    try {
        return {await(future), {}, 0};
    } catch (const platform::Error& error) {
        return {std::nullopt, error.domain(), error.code()};
    } catch (const std::exception&) {
        return {std::nullopt, "foreign", 0};
    }
}

// These are the two fixed endings: a cancellation, and a call that ended without a reply, reported
// as XPCExtensionServiceError's failedToCreateXPCConnection case.
const Ending cancelled{std::nullopt, "Swift.CancellationError", 1};
const Ending endedWithoutReply{std::nullopt, "XPCShared.XPCExtensionServiceError",
                               static_cast<std::int64_t>(XPCExtensionServiceError::Case::failedToCreateXPCConnection)};

TEST_F(WithRemoteProxyTest, ReturnsWhatTheReplyCarries) {
    auto future = start([](const Proxy& proxy, Continuation continuation) {
        proxy.call("value:withReply:", {std::int64_t{42}},
                   [continuation](Arguments values) { continuation.finishReturning(values[0].integer()); });
    });
    EXPECT_EQ(endingOf(future), (Ending{42, {}, 0}));
}

// The cases drive the continuation directly, without the proxy. Later finishes are ignored, and
// code -100 in any domain becomes a cancellation, while -99 and -101 pass through. A continuation
// never finished ends as endedWithoutReply.
TEST_F(WithRemoteProxyTest, TheFirstEventDecidesAndAnErrorOfCodeMinus100BecomesACancellation) {
    struct Case {
        const char* name;
        std::function<void(const Continuation&)> finish;
        Ending expected;
    };
    const auto nsError = [](const char* domain, std::int64_t code) {
        return platform::NSErrorValue(domain, code, "reply error");
    };
    const std::vector<Case> cases = {
        {"a value, then another",
         [](auto& c) {
             c.finishReturning(1);
             c.finishReturning(2);
         },
         {1, {}, 0}},
        {"a value, then an error",
         [&](auto& c) {
             c.finishReturning(3);
             c.finishThrowing(nsError("D", 9));
         },
         {3, {}, 0}},
        {"an error, then a value",
         [&](auto& c) {
             c.finishThrowing(nsError("D", 9));
             c.finishReturning(4);
         },
         {std::nullopt, "D", 9}},
        {"-100 of NSCocoaErrorDomain", [&](auto& c) { c.finishThrowing(nsError("NSCocoaErrorDomain", -100)); },
         cancelled},
        {"-100 of another domain", [&](auto& c) { c.finishThrowing(nsError("Elsewhere", -100)); }, cancelled},
        {"-99", [&](auto& c) { c.finishThrowing(nsError("Elsewhere", -99)); }, {std::nullopt, "Elsewhere", -99}},
        {"-101", [&](auto& c) { c.finishThrowing(nsError("Elsewhere", -101)); }, {std::nullopt, "Elsewhere", -101}},
        {"a foreign exception",
         [](auto& c) { c.finishThrowing(std::runtime_error("x")); },
         {std::nullopt, "foreign", 0}},
        {"nothing at all", [](auto&) {}, endedWithoutReply},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // testCase is captured by reference, which holds because endingOf waits for the task
        // before the loop moves on.
        auto future = start([&testCase](const Proxy&, Continuation continuation) { testCase.finish(continuation); });
        EXPECT_EQ(endingOf(future), testCase.expected);
    }
}

TEST_F(WithRemoteProxyTest, AnErrorReplyOfThePeerFollowsTheSameRule) {
    // An error sent by the peer follows the same mapping: -100 becomes cancelled, and -101 keeps
    // TestDomain and its code.
    for (const std::int64_t code : {-100, -101}) {
        auto future = start([code](const Proxy& proxy, Continuation continuation) {
            proxy.call("fail:withReply:", {code},
                       [continuation](Arguments values) { continuation.finishThrowing(values[0].error()); });
        });
        EXPECT_EQ(endingOf(future), (code == -100 ? cancelled : Ending{std::nullopt, "TestDomain", -101}));
    }
}

TEST_F(WithRemoteProxyTest, AConnectionErrorIsThrownUnchanged) {
    // The peer never answers dropWithReply:, so this reply block never runs; the failure comes
    // from the connection, with its own domain, code and text.
    auto dropped = start([](const Proxy& proxy, Continuation continuation) {
        proxy.call("dropWithReply:", {}, [continuation](Arguments) { continuation.finishReturning(0); });
    });
    try {
        await(dropped);
        ADD_FAILURE() << "a dropped reply must fail the call";
    } catch (const platform::NSErrorValue& error) {
        EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
        EXPECT_EQ(error.code(), platform::xpc::NSXPCConnectionReplyInvalid);
        EXPECT_EQ(error.localizedDescription(), "Couldn\u2019t communicate with a helper application.");
    }

    auto held = start([](const Proxy& proxy, Continuation continuation) {
        proxy.call("holdWithReply:", {}, [continuation](Arguments) { continuation.finishReturning(0); });
    });
    // Both calls must have reached the peer, the dropped one and the held one. Otherwise the drop
    // could come before the held message arrives, and the expected NSXPCConnectionInvalid would
    // not be what the test observes.
    ASSERT_TRUE(eventually([&] { return peer->calls() == 2; }));
    peer->dropConnections();
    EXPECT_EQ(endingOf(held), (Ending{std::nullopt, "NSCocoaErrorDomain", platform::xpc::NSXPCConnectionInvalid}));
}

TEST_F(WithRemoteProxyTest, AConnectionErrorAfterTheReplyIsIgnored) {
    // Two messages through the one proxy: the answered one decides, the held one fails later through the same
    // error handler.
    auto future = start([](const Proxy& proxy, Continuation continuation) {
        // The held call fails once the connections drop, but the continuation has already finished
        // with 6, so that error changes nothing.
        proxy.call("holdWithReply:", {}, [](Arguments) {});
        proxy.call("value:withReply:", {std::int64_t{6}},
                   [continuation](Arguments values) { continuation.finishReturning(values[0].integer()); });
    });
    EXPECT_EQ(endingOf(future), (Ending{6, {}, 0}));
    peer->dropConnections();
    // The pause gives the late connection error time to reach its handler before the fixture tears
    // down.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST_F(WithRemoteProxyTest, ACancelledWaitEndsWithoutAReplyAndALateReplyIsIgnored) {
    // Both are shared so the body can keep the continuation unfinished and signal that it ran
    // before the test cancels.
    auto late = std::make_shared<std::optional<Continuation>>();
    auto ready = std::make_shared<std::promise<void>>();
    platform::Task task;
    auto future = start(
        [late, ready](const Proxy&, Continuation continuation) {
            *late = continuation;
            ready->set_value();
        },
        &task);
    ready->get_future().wait();
    // Cancelling while the continuation is still unfinished ends the call as endedWithoutReply,
    // not as a cancellation.
    task.cancel();
    EXPECT_EQ(endingOf(future), endedWithoutReply);
    (*late)->finishReturning(9);
}

TEST_F(WithRemoteProxyTest, ACallWithoutAResultReturnsAtTheReply) {
    // A void call completes when the reply block finishes the continuation, so exactly one call
    // has reached the peer by the time run returns.
    run<void>([connection = connection] {
        return withRemoteProxy<void>(connection, [](const Proxy& proxy, AutoFinishContinuation<void> continuation) {
            proxy.call("value:withReply:", {std::int64_t{1}},
                       [continuation](Arguments) { continuation.finishReturning(); });
        });
    });
    EXPECT_EQ(peer->calls(), 1);
}

TEST_F(WithRemoteProxyTest, CallsInFlightAtOnceEachGetTheirOwnReply) {
    std::vector<platform::test::TaskOutcome<std::int64_t>> futures;
    // Thirty-two tasks share one connection. Each reply echoes its own argument, so future i must
    // yield i.
    for (std::int64_t value = 0; value < 32; ++value) {
        futures.push_back(start([value](const Proxy& proxy, Continuation continuation) {
            proxy.call("value:withReply:", {value},
                       [continuation](Arguments values) { continuation.finishReturning(values[0].integer()); });
        }));
    }
    for (std::int64_t value = 0; value < 32; ++value) {
        EXPECT_EQ(await(futures[static_cast<std::size_t>(value)]), value);
    }
}

} // namespace
} // namespace xpcshared::testing
