// The clients against services that break the protocol: a "Parlex" and an "extension service" answered by hand.
// Each pending call ends exactly once, the offending connection is let go of, and the next call is served by a new
// connection.
#include "ExtensionServiceEndToEndTest.hpp"

#include "Platform/XPC/MessageCodec.hpp"
#include "Platform/XPC/XPCError.hpp"
#include "Tests/Platform/XPC/XPCTestSupport.hpp"
#include "XPCShared/XPCParlexError.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace xpcshared::endtoend {
namespace {

using namespace xpctest;

// One way of answering a client's first call (id 1 on a new connection) that breaks the protocol.
struct HostileAnswer {
    const char* what;
    std::vector<std::vector<std::uint8_t>> frames;
    bool withEndpoint = false; // an endpoint's descriptor travels with the first frame
    bool answered = false;     // the call still gets its (first, well-formed) reply
};

std::vector<std::uint8_t> replyFrame(std::int64_t id, const Arguments& values) {
    return flatten(MessageCodec::reply(id, values));
}

// Counts the connections a client wrapper reports invalidated.
class CountingDelegate : public XPCServiceDelegate {
public:
    boost::asio::awaitable<void> connectionDidInvalidate() override {
        ++invalidations;
        co_return;
    }
    boost::asio::awaitable<void> connectionDidInterrupt() override { co_return; }
    std::atomic<int> invalidations{0};
};

// The error a call failed with when the connection went: 4099 inside the client's own error.
template <typename ClientError> bool isInvalidatedConnection(const std::exception_ptr& failure) {
    const auto error = errorAs<ClientError>(failure);
    if (!error || error->errorCase() != ClientError::Case::xpcServiceError) {
        return false;
    }
    const auto inner = errorAs<platform::NSErrorValue>(error->underlyingError());
    return inner && inner->code() == platform::xpc::NSXPCConnectionInvalid;
}

// The value of a call started earlier; nothing, and a test failure naming what it threw, when it failed.
template <typename T> std::optional<T> valueOfStarted(platform::test::TaskOutcome<T>& outcome) {
    if (!platform::test::isReady(outcome, safetyNet)) {
        ADD_FAILURE() << "no outcome within the safety net";
        return std::nullopt;
    }
    try {
        return outcome.get();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "failed: " << error.what();
    }
    return std::nullopt;
}

void sendAll(RawPeer& peer, const HostileAnswer& answer, const Endpoint& attached) {
    bool first = true;
    for (const auto& frame : answer.frames) {
        std::vector<int> descriptors;
        if (first && answer.withEndpoint) {
            descriptors.push_back(attached.nativeHandle());
        }
        peer.send(frame, descriptors);
        first = false;
    }
}

class HostileServiceTest : public ExtensionServiceEndToEndTest {
protected:
    // Answers that break the protocol, for a method whose good reply is `good`.
    static std::vector<HostileAnswer> answersBreaking(const Arguments& good, const Arguments& wrongKind,
                                                      bool endpoint) {
        Arguments surplus = good;
        surplus.emplace_back("surplus");
        return {
            {"a reply of the wrong kind", {replyFrame(1, wrongKind)}, endpoint},
            {"a reply with a surplus value", {replyFrame(1, surplus)}},
            {"a reply to a call never made", {replyFrame(99, good)}},
            {"a second reply to one call", {replyFrame(1, good), replyFrame(1, good)}, false, true},
            {"a call to a client that exports nothing", {callFrame(1, "echo:withReply:", {"x"})}},
        };
    }

    const Listener decoy = Listener::anonymous();
};

TEST_F(HostileServiceTest, TheParlexClientEndsEachCallOnceAndConnectsAnewAfterAServiceThatBreaksTheProtocol) {
    std::filesystem::create_directory(world.runtimeDirectory() + "/xpc");
    std::filesystem::permissions(world.runtimeDirectory() + "/xpc", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    RawService service(world.runtimeDirectory() + "/xpc/" + world.serviceName());
    const auto delegate = std::make_shared<CountingDelegate>();
    XPCParlex bridge(logger, world.base());
    bridge.setDelegate(delegate);

    for (const HostileAnswer& answer : answersBreaking({Value()}, {"an endpoint was due"}, false)) {
        SCOPED_TRACE(answer.what);
        const int invalidations = delegate->invalidations.load();
        auto [task, outcome] = platform::test::startTask(platform::globalExecutor(),
                                                         [&bridge] { return bridge.launchExtensionServiceIfNeeded(); });
        RawPeer peer = service.accept();
        ASSERT_FALSE(peer.readFrame().empty());
        sendAll(peer, answer, decoy.endpoint());
        EXPECT_TRUE(peer.closedByPeer()) << "the client drops the connection";
        if (answer.answered) {
            const auto value = valueOfStarted(outcome);
            EXPECT_TRUE(value && !*value) << "the first reply, with no endpoint";
        } else {
            EXPECT_TRUE(isInvalidatedConnection<XPCParlexError>(failureOfStarted(outcome)));
        }
        ASSERT_TRUE(eventually([&] { return delegate->invalidations.load() == invalidations + 1; }));

        auto [next, nextOutcome] = platform::test::startTask(
            platform::globalExecutor(), [&bridge] { return bridge.launchExtensionServiceIfNeeded(); });
        RawPeer fresh = service.accept();
        ASSERT_FALSE(fresh.readFrame().empty()) << "the next call comes on a new connection";
        fresh.send(replyFrame(1, {decoy.endpoint()}), {decoy.endpoint().nativeHandle()});
        const auto endpoint = valueOfStarted(nextOutcome);
        EXPECT_TRUE(endpoint && *endpoint && **endpoint == decoy.endpoint());
        // Invalidated again, so that the next case starts on a new connection, whose first call is call 1 (a
        // named service that merely went away would be connected again with its numbering going on).
        const int invalidated = delegate->invalidations.load();
        fresh.send(replyFrame(99, {Value()}));
        ASSERT_TRUE(eventually([&] { return delegate->invalidations.load() == invalidated + 1; }));
    }
}

// Hands out the endpoint of a listener the test answers by hand, and counts the requests.
class HostileParlex : public XPCParlex {
public:
    HostileParlex(const logger::Logger& logger, std::string base, Endpoint endpoint)
        : XPCParlex(logger, std::move(base)), endpoint_(std::move(endpoint)) {}
    boost::asio::awaitable<std::optional<Endpoint>> launchExtensionServiceIfNeeded() override {
        ++requests;
        co_return endpoint_;
    }
    std::atomic<int> requests{0};

private:
    Endpoint endpoint_;
};

TEST_F(HostileServiceTest,
       TheExtensionServiceClientEndsEachCallOnceAndAsksParlexAgainAfterAServiceThatBreaksTheProtocol) {
    RawListener listener;
    const auto bridge = std::make_shared<HostileParlex>(logger, world.base(), listener.endpoint());
    const Client hostile = XPCExtensionService::make(logger, bridge);

    for (const HostileAnswer& answer : answersBreaking({"0.1.0", "1"}, {decoy.endpoint(), "1"}, true)) {
        SCOPED_TRACE(answer.what);
        const int requests = bridge->requests.load();
        auto [task, outcome] = platform::test::startTask(platform::globalExecutor(),
                                                         [hostile] { return hostile->getXPCServiceVersion(); });
        RawPeer peer = listener.accept();
        ASSERT_FALSE(peer.readFrame().empty());
        sendAll(peer, answer, decoy.endpoint());
        EXPECT_TRUE(peer.closedByPeer()) << "the client drops the connection";
        if (answer.answered) {
            EXPECT_EQ(valueOfStarted(outcome), (XPCExtensionService::Version{"0.1.0", "1"}));
        } else {
            const auto wrapped = wrappedByXPCServiceError(failureOfStarted(outcome));
            const auto inner = errorAs<platform::NSErrorValue>(wrapped);
            ASSERT_TRUE(inner);
            EXPECT_EQ(inner->code(), platform::xpc::NSXPCConnectionInvalid);
        }
        ASSERT_TRUE(eventually([&] { return holdsNoConnection(hostile); })) << "the client lets go of the connection";

        auto [next, nextOutcome] = platform::test::startTask(platform::globalExecutor(),
                                                             [hostile] { return hostile->getXPCServiceVersion(); });
        RawPeer fresh = listener.accept();
        ASSERT_FALSE(fresh.readFrame().empty()) << "the next call comes on a new connection";
        fresh.send(replyFrame(1, {"0.2.0", "2"}));
        EXPECT_EQ(valueOfStarted(nextOutcome), (XPCExtensionService::Version{"0.2.0", "2"}));
        EXPECT_EQ(bridge->requests.load(), requests + 2) << "each new connection came from asking Parlex";
        fresh.close(); // so that the next case starts on a connection of its own
        ASSERT_TRUE(eventually([&] { return holdsNoConnection(hostile); }));
    }
}

} // namespace
} // namespace xpcshared::endtoend
