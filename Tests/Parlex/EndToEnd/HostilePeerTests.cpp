// Peers that break the protocol against the real parlex and the stand-in extension service: each offending
// connection is dropped, nothing of its message is stored or acted on, the process goes on, and the well-behaved
// clients beside it see nothing of it.
#include "Tests/Parlex/EndToEnd/ClientLogger.hpp"
#include "Tests/Parlex/EndToEnd/Harness/ParlexWorld.hpp"

#include "Logger/FileLoggerImplementation.hpp"
#include "Logger/Logger.hpp"
#include "Platform/XPC/MessageCodec.hpp"
#include "Platform/XPC/XPCError.hpp"
#include "Tests/Platform/Runtime/RuntimeTestSupport.hpp"
#include "Tests/Platform/XPC/XPCTestSupport.hpp"
#include "Tests/Support/RecordingLogSink.hpp"
#include "XPCShared/ParlexXPCServiceProtocol.hpp"
#include "XPCShared/XPCParlex.hpp"
#include "XPCShared/XPCServiceProtocol.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace parlex::endtoend {
namespace {

using namespace std::chrono_literals;
using namespace xpctest;
using ParlexProtocol = xpcshared::ParlexXPCServiceProtocol;
using ServiceProtocol = xpcshared::XPCServiceProtocol;

// Upper bound for every wait here; each wait returns as soon as its condition holds.
constexpr auto safetyNet = std::chrono::seconds(20);

// One message a hostile peer sends: its bytes, and whether an endpoint's descriptor travels with them.
struct HostileMessage {
    // Shown through SCOPED_TRACE, so a failure names the message that caused it.
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool withEndpoint = false;
};

// Serial 1 and the endpoint as the only argument; its descriptor is not in these bytes, and
// `expectEachDropped` sends it beside them when `withEndpoint` is set.
std::vector<std::uint8_t> callWithEndpoint(std::string_view selector, const Endpoint& endpoint) {
    return flatten(MessageCodec::call(1, selector, {endpoint}));
}

class HostilePeerTest : public testing::Test {
protected:
    void SetUp() override {
        parlexProcess = world.startParlex();
        client = std::make_unique<xpcshared::XPCParlex>(clientLogger(), world.base());
        ASSERT_TRUE(platform::eventually(
            [&] {
                stored = ask();
                if (!stored) {
                    std::this_thread::sleep_for(20ms);
                }
                return stored.has_value();
            },
            safetyNet));
        standInProcess = world.applicationProcesses().at(0);
    }

    std::optional<Endpoint> ask() {
        // The launch call runs on the global pool, and the future is waited on for at most the
        // safety net, so a silent Parlex fails the test instead of hanging it.
        auto [task, future] = platform::test::startTask(
            platform::globalExecutor(), [c = client.get()] { return c->launchExtensionServiceIfNeeded(); });
        if (!platform::test::isReady(future, safetyNet)) {
            ADD_FAILURE() << "Parlex did not answer";
            return std::nullopt;
        }
        return future.get();
    }

    // The stand-in answers its version through the endpoint.
    static bool answersVersion(const Endpoint& endpoint) {
        const Connection connection = Connection::endpoint(endpoint);
        connection.setRemoteObjectInterface(ServiceProtocol::interface());
        connection.resume();
        const Outcome outcome = callAndWait(connection, ServiceProtocol::getXPCServiceVersionSelector, {});
        connection.invalidate();
        return errorCode(outcome) == 0 && replyOf(outcome).at(0).text() == "0.1.0";
    }

    // Whether the process has not ended (it is not our child, or has not been reaped: /proc tells).
    static bool running(int processIdentifier) { return ParlexWorld::descriptorCount(processIdentifier) > 0; }

    // Counts only messages equal to `message` in full, within one category.
    int count(std::string_view category, const std::string& message) const {
        const auto lines = world.logMessages(category);
        return static_cast<int>(std::count(lines.begin(), lines.end(), message));
    }

    // Sends each message on a connection of its own and checks that only that connection goes.
    void expectEachDropped(const std::vector<HostileMessage>& messages, const std::function<RawPeer()>& connect,
                           int process, const Endpoint& attached) {
        for (const HostileMessage& message : messages) {
            SCOPED_TRACE(message.what);
            // The count before connecting: after the drop the process must get back to at most
            // this, showing it closed the socket and any descriptor it received with the message.
            const int descriptors = ParlexWorld::descriptorCount(process);
            {
                // The peer lives only in this block, so its own side is closed before the process
                // is checked.
                RawPeer peer = connect();
                std::vector<int> descriptorsSent;
                if (message.withEndpoint) {
                    descriptorsSent.push_back(attached.nativeHandle());
                }
                peer.send(message.bytes, descriptorsSent);
                EXPECT_TRUE(peer.closedByPeer()) << "the offending connection is dropped";
            }
            EXPECT_TRUE(running(process));
            EXPECT_TRUE(
                platform::eventually([&] { return ParlexWorld::descriptorCount(process) <= descriptors; }, safetyNet))
                << ParlexWorld::descriptorCount(process) << " descriptors open, " << descriptors << " before";
            // Asking again shows Parlex still serves and did not take the decoy's endpoint in
            // place of the stored one.
            const std::optional<Endpoint> handedOut = ask();
            ASSERT_TRUE(handedOut);
            EXPECT_TRUE(*handedOut == *stored) << "Parlex keeps the endpoint it had";
        }
    }

    ParlexWorld world;
    int parlexProcess = -1;
    int standInProcess = -1;
    std::unique_ptr<xpcshared::XPCParlex> client;
    std::optional<Endpoint> stored;
};

TEST_F(HostilePeerTest, EachMessageThatBreaksParlexsProtocolDropsOnlyItsConnectionAndStoresNothing) {
    // Its endpoint is what the hostile messages offer; had Parlex stored it, the comparison with
    // `stored` and `answersVersion` would fail.
    const Listener decoy = Listener::anonymous();
    const std::vector<HostileMessage> messages{
        {"text where the endpoint is due",
         callFrame(1, ParlexProtocol::updateServiceEndpointSelector, {"not an endpoint"})},
        {"an endpoint registration without its endpoint",
         callFrame(1, ParlexProtocol::updateServiceEndpointSelector, {})},
        {"an endpoint registration with a surplus argument",
         flatten(MessageCodec::call(1, ParlexProtocol::updateServiceEndpointSelector, {decoy.endpoint(), "and more"})),
         true},
        {"an endpoint where no argument is due",
         callWithEndpoint(ParlexProtocol::launchExtensionServiceIfNeededSelector, decoy.endpoint()), true},
        {"quit with an argument", callFrame(1, ParlexProtocol::quitSelector, {"now"})},
        {"a selector Parlex lacks", callFrame(1, "launchMissilesWithReply:", {})},
        {"a reply to a call never made", flatten(MessageCodec::reply(7, {}))},
        {"a failure of a call never made", flatten(MessageCodec::fail(7, connectionError(4101)))},
        {"a good request, then a reply to a call never made",
         [] {
             // A valid request and a stray reply go out in one send, so dropping the connection
             // must not depend on the first frame being bad.
             auto bytes = callFrame(1, ParlexProtocol::launchExtensionServiceIfNeededSelector, {});
             const auto reply = flatten(MessageCodec::reply(1, {}));
             bytes.insert(bytes.end(), reply.begin(), reply.end());
             return bytes;
         }()},
    };
    // Parlex listens at <runtime directory>/xpc/<service name>, so raw peers can bypass the client
    // library.
    const std::string socket = world.runtimeDirectory() + "/xpc/" + world.serviceName();
    expectEachDropped(
        messages, [&] { return RawPeer::connectTo(socket); }, parlexProcess, decoy.endpoint());

    EXPECT_TRUE(answersVersion(*stored)) << "the stored endpoint still reaches the stand-in";
    EXPECT_EQ(world.applicationProcesses(), std::vector<int>{standInProcess});
    // Parlex dropped the connections without ending itself.
    EXPECT_EQ(count("Parlex", "Exiting service."), 0);
    decoy.invalidate();
}

TEST_F(HostilePeerTest, EachMessageThatBreaksTheStandInsProtocolDropsOnlyItsConnection) {
    const Listener decoy = Listener::anonymous();
    // A well-formed content argument, so only the endpoint in the identifier's place breaks the
    // command.
    const Data content(std::string("{}"));
    const std::vector<HostileMessage> messages{
        {"an endpoint where the notification's name is due",
         callWithEndpoint(ServiceProtocol::postNotificationSelector, decoy.endpoint()), true},
        {"an endpoint where the command's identifier is due",
         flatten(MessageCodec::call(1, ServiceProtocol::customCommandSelector, {decoy.endpoint(), content})), true},
        {"text where the editor content is due", callFrame(1, ServiceProtocol::getSuggestedCodeSelector, {"text"})},
        {"a selector the interface lacks", callFrame(1, "launchMissilesWithReply:", {})},
        {"a reply to a call never made", flatten(MessageCodec::reply(3, {"0.1.0", "1"}))},
    };
    // The baseline taken first, since connections made during SetUp may already have logged their
    // end.
    const int ended = count("Extension", "Connection ended.");
    expectEachDropped(
        messages, [&] { return RawPeer::through(*stored); }, standInProcess, decoy.endpoint());

    // One "Connection ended." per offending message, each sent on a connection of its own.
    EXPECT_TRUE(platform::eventually(
        [&] { return count("Extension", "Connection ended.") == ended + static_cast<int>(messages.size()); },
        safetyNet))
        << "the stand-in logs the end of each offending connection";
    // The notification whose name was replaced by an endpoint never reached the handler.
    EXPECT_EQ(count("Extension", "Received postNotificationWithName:withReply:"), 0);
    EXPECT_TRUE(answersVersion(*stored));
    EXPECT_EQ(world.applicationProcesses(), std::vector<int>{standInProcess});
    decoy.invalidate();
}

// What the child of another user saw after sending its request.
TEST_F(HostilePeerTest, AClientOfAnotherUserIsClosedBeforeParlexReadsAnythingOfIt) {
    if (!runningAsRoot()) {
        GTEST_SKIP() << "needs root to run a client as another user";
    }
    // The folders stay the user's alone in production; only this test opens them so that the other user can knock.
    const std::string socket = world.runtimeDirectory() + "/xpc/" + world.serviceName();
    // The parent of the runtime folder, so that another user can pass through every folder down to
    // the socket.
    const std::string root = world.runtimeDirectory().substr(0, world.runtimeDirectory().rfind('/'));
    const std::vector<std::string> folders{root, world.runtimeDirectory(), world.runtimeDirectory() + "/xpc"};
    // 0711 lets others traverse these folders but not list them.
    ASSERT_TRUE(setModes(folders, 0711));
    // The socket is open to all, so any refusal must come from Parlex checking who its peer is.
    ASSERT_TRUE(setModes({socket}, 0777));
    const int accepted = count("Parlex", "Accepted new connection.");
    const int launches = count("Parlex", "Launching extension service app.");
    const std::vector<std::uint8_t> frame = callFrame(1, ParlexProtocol::launchExtensionServiceIfNeededSelector, {});

    // The child sends the request as the nobody user; the call returns what that child saw.
    const int result = callFromChild(socket, -1, frame, nobodyUser);
    // Closed again: a client that connects anew refuses a service folder that others can enter.
    ASSERT_TRUE(setModes(folders, 0700));
    EXPECT_EQ(result, closedWithoutAnswer);

    const std::optional<Endpoint> handedOut = ask();
    ASSERT_TRUE(handedOut) << "the user's own client is still served";
    EXPECT_TRUE(*handedOut == *stored);
    // No "Accepted new connection." line shows the peer was turned away before Parlex took it on
    // as a client.
    EXPECT_EQ(count("Parlex", "Accepted new connection."), accepted) << "the refused peer never reached Parlex";
    // Nor did its request start a launch.
    EXPECT_EQ(count("Parlex", "Launching extension service app."), launches);
    EXPECT_EQ(world.applicationProcesses(), std::vector<int>{standInProcess});
}

} // namespace
} // namespace parlex::endtoend
