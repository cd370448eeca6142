/*
 * Tests XPCParlex, the client for the Parlex service, whose mach service name is its base followed
 * by ".Parlex". A FakeParlex listens under "test.base.Parlex" and is scripted per test to answer,
 * drop or hold launchExtensionServiceIfNeeded. The client connects only at its first call, so
 * connection counts stay at zero until then. Failures reach the test as XPCParlexError; wrapped
 * unpacks the underlying error so that its domain and code can be checked.
 */
#include "ConnectionTestSupport.hpp"
#include "TestPeer.hpp"

#include "Logger/DefaultBundleIdentifierBase.hpp"
#include "Platform/XPC/XPCError.hpp"
#include "XPCShared/WithRemoteProxy.hpp"
#include "XPCShared/XPCExtensionServiceError.hpp"
#include "XPCShared/XPCParlex.hpp"
#include "XPCShared/XPCParlexError.hpp"

#include <thread>

namespace xpcshared::testing {
namespace {

using platform::xpc::Arguments;
using platform::xpc::Connection;
using platform::xpc::Endpoint;
using platform::xpc::Proxy;

constexpr const char* base = "test.base";

class XPCParlexTest : public ConnectionTest {
protected:
    // Runs launchExtensionServiceIfNeeded on the fixture's client and waits for the endpoint, or
    // for none.
    std::optional<Endpoint> launch() {
        return run<std::optional<Endpoint>>([this] { return client.launchExtensionServiceIfNeeded(); });
    }

    // The XPCParlexError a call of the client ended with.
    template <typename T> static XPCParlexError parlexErrorOf(platform::test::TaskOutcome<T>& future) {
        // Any exception other than XPCParlexError leaves this helper unchanged.
        try {
            await(future);
        } catch (const XPCParlexError& error) {
            return error;
        }
        ADD_FAILURE() << "the call did not fail with XPCParlexError";
        // The test is already marked failed here; throwing ends it, since there is no error to
        // return.
        throw std::runtime_error("no XPCParlexError");
    }

    // The returned reference points into the exception object, so the caller's holder must outlive
    // every use of it. An underlying error that is not a platform::Error propagates out of this
    // function.
    static const platform::Error& wrapped(const XPCParlexError& error, std::exception_ptr& holder) {
        holder = error.underlyingError();
        try {
            std::rethrow_exception(holder);
        } catch (const platform::Error& inner) {
            return inner;
        }
    }

    XPCParlex client{logger, base};
};

TEST_F(XPCParlexTest, ConnectsAtTheFirstCallAndReusesTheConnection) {
    auto parlex = FakeParlex::start("test.base.Parlex");
    // The pause shows that starting the fake alone makes no connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(parlex->accepted(), 0);

    // Two calls share one connection, and each reaches the fake once.
    EXPECT_EQ(launch(), std::nullopt) << "no endpoint yet is an answer, not an error";
    EXPECT_EQ(launch(), std::nullopt);
    EXPECT_EQ(parlex->accepted(), 1);
    EXPECT_EQ(parlex->calls(), 2);
}

TEST_F(XPCParlexTest, RegistersAnEndpointAndHandsOutTheOneStored) {
    auto parlex = FakeParlex::start("test.base.Parlex");
    auto extension = TestPeer::start();

    run<void>([&] { return client.updateServiceEndpoint(extension->listenerEndpoint()); });
    ASSERT_TRUE(parlex->storedEndpoint().has_value()) << "stored before the reply";
    EXPECT_TRUE(*parlex->storedEndpoint() == extension->listenerEndpoint());

    const auto endpoint = launch();
    ASSERT_TRUE(endpoint.has_value());
    EXPECT_TRUE(*endpoint == extension->listenerEndpoint());
    // Connecting through the handed-out endpoint reaches the extension peer itself, which answers
    // value:withReply:.
    const Connection through = Connection::endpoint(*endpoint);
    through.setRemoteObjectInterface(peerInterface());
    through.resume();
    const auto answer = run<std::int64_t>([through] {
        return withRemoteProxy<std::int64_t>(through, [](const Proxy& proxy, AutoFinishContinuation<std::int64_t> c) {
            proxy.call("value:withReply:", {std::int64_t{11}},
                       [c](Arguments values) { c.finishReturning(values[0].integer()); });
        });
    });
    EXPECT_EQ(answer, 11);
    through.invalidate();
}

// quit holds its reply and drops every connection. The client sees NSXPCConnectionInterrupted
// wrapped as xpcServiceError, and its delegate hears of the interruption once.
TEST_F(XPCParlexTest, QuitEndsWithTheConnectionErrorOfAServiceThatWentAway) {
    auto parlex = FakeParlex::start("test.base.Parlex");
    class Delegate : public XPCServiceDelegate {
    public:
        boost::asio::awaitable<void> connectionDidInvalidate() override { co_return; }
        boost::asio::awaitable<void> connectionDidInterrupt() override {
            interrupted.fetch_add(1);
            co_return;
        }
        std::atomic<int> interrupted{0};
    };
    auto delegate = std::make_shared<Delegate>();
    client.setDelegate(delegate);

    auto future = spawn<void>([this] { return client.quit(); });
    const XPCParlexError error = parlexErrorOf(future);
    EXPECT_EQ(error.errorCase(), XPCParlexError::Case::xpcServiceError);
    std::exception_ptr holder;
    const auto& inner = wrapped(error, holder);
    EXPECT_EQ(inner.domain(), "NSCocoaErrorDomain");
    EXPECT_EQ(inner.code(), platform::xpc::NSXPCConnectionInterrupted);
    EXPECT_EQ(error.localizedDescription(),
              "Connection to parlex error: Couldn\u2019t communicate with a helper application.");
    // The delegate is told asynchronously, so the test polls for it.
    EXPECT_TRUE(eventually([&] { return delegate->interrupted.load() == 1; }));
}

TEST_F(XPCParlexTest, FailuresOfTheCallAreWrapped) {
    struct Case {
        const char* name;
        std::optional<FakeParlex::LaunchReply> parlex; // no Parlex at all when absent
        std::string domain;
        std::int64_t code;
    };
    // With no fake listening, the connection is invalid; a dropped launch reply gives
    // NSXPCConnectionReplyInvalid instead.
    const std::vector<Case> cases = {
        {"no service under the name", std::nullopt, "NSCocoaErrorDomain", platform::xpc::NSXPCConnectionInvalid},
        {"a reply dropped unanswered", FakeParlex::LaunchReply::drop, "NSCocoaErrorDomain",
         platform::xpc::NSXPCConnectionReplyInvalid},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::shared_ptr<FakeParlex> parlex;
        if (testCase.parlex) {
            parlex = FakeParlex::start("test.base.Parlex");
            parlex->setLaunchReply(*testCase.parlex);
        }
        // A fresh client per case keeps one case's connection from carrying over into the next.
        XPCParlex fresh(logger, base);
        auto future = spawn<std::optional<Endpoint>>([&fresh] { return fresh.launchExtensionServiceIfNeeded(); });
        const XPCParlexError error = parlexErrorOf(future);
        EXPECT_EQ(error.errorCase(), XPCParlexError::Case::xpcServiceError);
        std::exception_ptr holder;
        EXPECT_EQ(wrapped(error, holder).domain(), testCase.domain);
        EXPECT_EQ(wrapped(error, holder).code(), testCase.code);
    }
}

TEST_F(XPCParlexTest, ACallThatEndsWithoutAReplyIsWrappedFailedToCreateXPCConnection) {
    auto parlex = FakeParlex::start("test.base.Parlex");
    parlex->setLaunchReply(FakeParlex::LaunchReply::hold);
    platform::Task task;
    auto future = spawn<std::optional<Endpoint>>([this] { return client.launchExtensionServiceIfNeeded(); }, &task);
    // Waiting until the fake has the call makes the cancellation land while the reply is held.
    ASSERT_TRUE(eventually([&] { return parlex->calls() == 1; }));
    task.cancel();

    // The held reply never comes, so the cancelled call ends without one and is wrapped as
    // failedToCreateXPCConnection.
    const XPCParlexError error = parlexErrorOf(future);
    std::exception_ptr holder;
    const auto& inner = wrapped(error, holder);
    ASSERT_NE(dynamic_cast<const XPCExtensionServiceError*>(&inner), nullptr);
    EXPECT_EQ(dynamic_cast<const XPCExtensionServiceError&>(inner).errorCase(),
              XPCExtensionServiceError::Case::failedToCreateXPCConnection);
    EXPECT_EQ(error.localizedDescription(), "Connection to parlex error: Failed to create XPC connection.");
}

TEST_F(XPCParlexTest, TheServiceNameIsTheBaseFollowedByParlex) {
    EXPECT_EQ(*client.service()->kind().machServiceIdentifier(), "test.base.Parlex");
    // This test program carries no Info.plist, so the product's default base is used.
    EXPECT_EQ(XPCParlex::mainBundleIdentifierBase(), logger::defaultBundleIdentifierBase);
    // Built without a base, the client uses mainBundleIdentifierBase, here the default base.
    XPCParlex fromBundle(logger);
    EXPECT_EQ(*fromBundle.service()->kind().machServiceIdentifier(),
              std::string(logger::defaultBundleIdentifierBase) + ".Parlex");
}

} // namespace
} // namespace xpcshared::testing
