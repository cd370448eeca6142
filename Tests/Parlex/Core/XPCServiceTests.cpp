// The listener delegate and the exported service object over real sockets (an anonymous listener in this process),
// and the one-time making of the shared event handler.
#include "Parlex/Sources/ServiceDelegate.hpp"
#include "Parlex/Sources/SharedEventHandler.hpp"
#include "Parlex/Sources/XPCService.hpp"
#include "Platform/XPC/Connection.hpp"
#include "Tests/Parlex/Core/ParlexTestSupport.hpp"
#include "XPCShared/ParlexXPCServiceProtocol.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>
#include <variant>

namespace parlex::test {
namespace {

using namespace std::chrono_literals;
using platform::xpc::Arguments;
using platform::xpc::Connection;
using platform::xpc::Endpoint;
using platform::xpc::Listener;
using Protocol = xpcshared::ParlexXPCServiceProtocol;
using testing::ElementsAre;
using testing::IsEmpty;

using Outcome = std::variant<Arguments, platform::NSErrorValue>;

// Fixture that runs a ServiceDelegate over one SharedEventHandler behind an anonymous listener in
// this process, so the tests can reach it through real connections.
class XPCServiceTest : public ParlexTest {
protected:
    // The delegate is set before resume, so any connection the listener takes in already has a
    // delegate to meet.
    XPCServiceTest() {
        listener.setDelegate(delegate);
        listener.resume();
    }
    // The client connections are invalidated before the listener that serves them.
    ~XPCServiceTest() override {
        for (const auto& client : clients) {
            client.invalidate();
        }
        listener.invalidate();
    }

    // Each handler built here counts one in made when its factory runs, so a test can tell whether
    // the handler was made exactly once.
    std::shared_ptr<SharedEventHandler> makeShared() {
        return std::make_shared<SharedEventHandler>([this] {
            ++made;
            return EventHandler::make(base, mainBundleURL, serviceListener, surroundings);
        });
    }

    // Keeps every connection in clients so that the destructor can invalidate it, and returns the
    // one just resumed.
    Connection connect() {
        clients.push_back(Connection::endpoint(listener.endpoint()));
        clients.back().setRemoteObjectInterface(Protocol::interface());
        clients.back().resume();
        return clients.back();
    }

    // Either the error handler or the reply sets the shared promise, and only one of them is
    // expected to run. On timeout the failure is recorded and a made-up error (domain "test", code
    // -1) is returned, so the caller's checks fail instead of hanging.
    static Outcome call(const Connection& connection, std::string_view selector, Arguments arguments = {}) {
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto future = promise->get_future();
        connection
            .remoteObjectProxyWithErrorHandler(
                [promise](const platform::NSErrorValue& error) { promise->set_value(error); })
            .call(selector, std::move(arguments),
                  [promise](Arguments values) { promise->set_value(std::move(values)); });
        if (future.wait_for(platform::test::safetyNet) != std::future_status::ready) {
            ADD_FAILURE() << "no answer to " << selector;
            return platform::NSErrorValue("test", -1, "timed out");
        }
        return future.get();
    }

    // Gives nullopt both for a reply that carries an absent value and for an error or a reply of
    // the wrong size; only the latter two record a failure.
    static std::optional<Endpoint> endpointOf(const Outcome& outcome) {
        const auto* values = std::get_if<Arguments>(&outcome);
        if (values == nullptr || values->size() != 1) {
            ADD_FAILURE() << "not a reply with one value";
            return std::nullopt;
        }
        return values->front().isAbsent() ? std::nullopt : std::optional<Endpoint>(values->front().endpoint());
    }

    std::atomic<int> made{0};
    // Members are initialized in declaration order: shared must come after made and before
    // delegate, which takes it in its initializer.
    std::shared_ptr<SharedEventHandler> shared = makeShared();
    std::shared_ptr<ServiceDelegate> delegate = std::make_shared<ServiceDelegate>(shared, logger);
    Listener listener = Listener::anonymous();
    std::vector<Connection> clients;
};

// Connecting alone sends no message, so the handler must not be made yet and no timer or sleeper
// may be running.
TEST_F(XPCServiceTest, NothingIsMadeAndNoTimerRunsBeforeTheFirstCall) {
    connect();
    EXPECT_FALSE(shared->isMade());
    EXPECT_EQ(clock.manual.sleeperCount(), 0u);
    EXPECT_EQ(clock.timersStarted(), 0);
}

TEST_F(XPCServiceTest, TwoClientsShareOneHandlerAndTheStoredEndpoint) {
    extensionService(42);
    const Connection extension = connect();
    const Connection asker = connect();

    EXPECT_EQ(endpointOf(call(asker, Protocol::launchExtensionServiceIfNeededSelector)), std::nullopt);
    const Endpoint registered = makeEndpoint();
    const Outcome stored = call(extension, Protocol::updateServiceEndpointSelector, {registered});
    ASSERT_TRUE(std::holds_alternative<Arguments>(stored));
    EXPECT_THAT(std::get<Arguments>(stored), IsEmpty());

    // The endpoint came through a socket and goes back through another: still the same listener.
    EXPECT_EQ(endpointOf(call(asker, Protocol::launchExtensionServiceIfNeededSelector)), registered);
    EXPECT_EQ(endpointOf(call(extension, Protocol::launchExtensionServiceIfNeededSelector)), registered);
    EXPECT_EQ(made.load(), 1);
    // Each connection is taken in at its first message.
    const auto logged = messages();
    // Two, because both clients sent at least one message.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Accepted new connection."), 2);
    EXPECT_TRUE(allInfo());
}

TEST_F(XPCServiceTest, TheFirstCallOfEachKindMakesTheHandlerAndStartsItsTimer) {
    extensionService(42); // adopted at once: no launch outlives the test
    // Each call goes straight to the exported object, as the connection would hand it over, and the test waits
    // until the handler is done with it.
    const std::vector<std::function<void(XPCService&)>> firstCalls = {
        [](XPCService& service) {
            ReplyProbe probe;
            service.launchExtensionServiceIfNeeded(probe.endpointReply());
            EXPECT_EQ(probe.waitForEndpoint(), std::nullopt);
        },
        [this](XPCService& service) {
            ReplyProbe probe;
            service.updateServiceEndpoint(makeEndpoint(), probe.plainReply());
            probe.waitForCall();
        },
        [this](XPCService& service) {
            service.quit([] {});
            EXPECT_TRUE(terminator.waitForTerminations(1)) << "the quit ends the process";
        },
    };
    for (std::size_t index = 0; index < firstCalls.size(); ++index) {
        SCOPED_TRACE(index);
        // Every handler from makeShared adds to this single counter, so it is reset before each
        // kind of call.
        made = 0;
        const auto fresh = makeShared();
        XPCService service(fresh);
        const int timersBefore = clock.timersStarted();
        EXPECT_FALSE(fresh->isMade());

        firstCalls[index](service);

        EXPECT_TRUE(fresh->isMade());
        // Compared against the count taken before the call, since earlier iterations have already
        // started timers of their own.
        EXPECT_TRUE(eventually([&] { return clock.timersStarted() > timersBefore; }));
        EXPECT_EQ(made.load(), 1);
    }
    // Exactly one termination, the one from quit, with status 0.
    EXPECT_THAT(terminator.terminations(), ElementsAre(0));
}

TEST_F(XPCServiceTest, EachCallReachesTheSharedHandlerWithItsReply) {
    XPCService service(shared);
    ReplyProbe probe;
    const Endpoint endpoint = makeEndpoint();
    service.updateServiceEndpoint(endpoint, probe.plainReply());
    probe.waitForCall();

    extensionService(42);
    ReplyProbe first;
    service.launchExtensionServiceIfNeeded(first.endpointReply());
    EXPECT_EQ(first.waitForEndpoint(), std::nullopt) << "adopted just now: the earlier endpoint is forgotten";
    service.updateServiceEndpoint(endpoint, [] {});
    // The reply of this update is ignored, so the test polls until the handler reports the
    // endpoint as stored.
    ASSERT_TRUE(eventually([&] { return await([&] { return shared->get()->endpoint(); }).has_value(); }));
    ReplyProbe second;
    service.launchExtensionServiceIfNeeded(second.endpointReply());
    EXPECT_EQ(second.waitForEndpoint(), endpoint);
}

// Eight threads ask for the handler at once; the factory sleeps 5 ms to widen the window in which
// they overlap. It returns a null handler, as only the number of calls is checked.
TEST(SharedEventHandlerTest, ConcurrentFirstCallsGetTheSameHandler) {
    std::atomic<int> made{0};
    SharedEventHandler shared([&] {
        ++made;
        std::this_thread::sleep_for(5ms);
        return std::shared_ptr<EventHandler>();
    });
    std::vector<std::thread> callers;
    for (int index = 0; index < 8; ++index) {
        callers.emplace_back([&] { shared.get(); });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(made.load(), 1);
}

} // namespace
} // namespace parlex::test
