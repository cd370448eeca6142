// The event handler against fake surroundings: the endpoint store, requests with and without a valid application,
// the idle-exit timer and its restarts, and quit.
#include "Parlex/Sources/EventHandler.hpp"
#include "Platform/AppKit/WorkspaceError.hpp"
#include "Tests/Parlex/Core/ParlexTestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace parlex::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

// The time without calls after which the handler ends the process: 1800 s, that is 30 minutes.
constexpr auto idlePeriod = std::chrono::seconds(1800);

class EventHandlerTest : public ParlexTest {
protected:
    // Waiting for one started timer and one sleeper means a test's first advance reaches a timer
    // that is already waiting.
    std::shared_ptr<EventHandler> makeHandler() {
        auto made = EventHandler::make(base, mainBundleURL, serviceListener, surroundings);
        // The creation's own task starts the first timer.
        EXPECT_TRUE(eventually([this] { return clock.timersStarted() == 1 && clock.manual.sleeperCount() == 1; }));
        return made;
    }

    // await runs the call to its end, and by then the reply must have been given. waitForEndpoint
    // then yields the endpoint or nullopt.
    std::optional<platform::xpc::Endpoint> request() {
        ReplyProbe probe;
        await([&] { return handler->launchExtensionServiceIfNeeded(probe.endpointReply()); });
        EXPECT_TRUE(probe.wasCalled()) << "the reply comes before the operation ends";
        return probe.waitForEndpoint();
    }

    // Reading endpoint() right after the reply shows the value was stored before the reply was
    // sent.
    void registerEndpoint(const platform::xpc::Endpoint& endpoint) {
        ReplyProbe probe;
        await([&] { return handler->updateServiceEndpoint(endpoint, probe.plainReply()); });
        EXPECT_TRUE(probe.wasCalled());
        EXPECT_EQ(await([&] { return handler->endpoint(); }), endpoint) << "replied only once stored";
    }

    // After an operation that restarts the timer (the reply comes after the restart): one timer waits, whose
    // deadline the restart moved.
    void expectOneTimerWaiting() { EXPECT_EQ(clock.manual.sleeperCount(), 1u); }

    // Uses the endpoint taken when the fixture was built; it stops being alive once the handler
    // invalidates the listener.
    bool listenerAlive() const { return serviceListenerEndpoint.isListenerAlive(); }

    // Members initialize in order, so the endpoint is taken before the handler exists. Building
    // the handler here makes every test start with one timer running.
    platform::xpc::Endpoint serviceListenerEndpoint = serviceListener.endpoint();
    std::shared_ptr<EventHandler> handler = makeHandler();
};

// One nanosecond short of the period leaves the timer asleep. The last nanosecond ends the process
// with status 0, after one info line and with the listener already invalidated.
TEST_F(EventHandlerTest, EndsTheProcessAfterTheIdlePeriodFromItsCreation) {
    clock.manual.advance(idlePeriod - 1ns);
    EXPECT_EQ(clock.manual.sleeperCount(), 1u);
    EXPECT_THAT(terminator.terminations(), IsEmpty());
    EXPECT_TRUE(listenerAlive());

    clock.manual.advance(1ns);

    ASSERT_TRUE(terminator.waitForTerminations(1));
    EXPECT_THAT(terminator.terminations(), ElementsAre(0));
    EXPECT_THAT(messages(), ElementsAre("Exiting service."));
    EXPECT_TRUE(allInfo());
    EXPECT_FALSE(listenerAlive()) << "the listener is invalidated before the exit";
}

// The request at 1000 s and the registration at 2000 s each move the deadline. The end comes a
// full period after the last call, at 3800 s, and not at 1800 s.
TEST_F(EventHandlerTest, EveryRequestAndRegistrationRestartsTheTimer) {
    extensionService(42);
    clock.manual.advance(1000s);
    request();
    expectOneTimerWaiting();
    clock.manual.advance(1000s);
    registerEndpoint(makeEndpoint());
    expectOneTimerWaiting();

    clock.manual.advance(idlePeriod - 1ns);
    EXPECT_THAT(terminator.terminations(), IsEmpty()) << "the older timers were cancelled";
    clock.manual.advance(1ns);
    ASSERT_TRUE(terminator.waitForTerminations(1));
    EXPECT_THAT(terminator.terminations(), ElementsAre(0));
    EXPECT_EQ(messages().back(), "Exiting service.");
}

TEST_F(EventHandlerTest, ManyRequestsMoveTheDeadlineOfOneTimerThatWakesOncePerPeriod) {
    extensionService(42);
    // Even calls are requests and odd ones registrations, so both kinds move the same deadline.
    for (int call = 0; call < 50; ++call) {
        clock.manual.advance(10s);
        if (call % 2 == 0) {
            request();
        } else {
            registerEndpoint(makeEndpoint());
        }
    }
    EXPECT_EQ(clock.timersStarted(), 1) << "a request starts no timer of its own";
    EXPECT_EQ(clock.manual.sleeperCount(), 1u);

    // The last call came 500 s after the creation. The timer fires 1800 s after the creation and sets itself for
    // what is left.
    clock.manual.advance(idlePeriod - 500s);
    // Waits for the woken timer to start its replacement before advancing again. Otherwise the
    // next advance could pass before the new sleeper exists.
    ASSERT_TRUE(eventually([&] { return clock.timersStarted() == 2 && clock.manual.sleeperCount() == 1; }));
    clock.manual.advance(500s - 1ns);
    EXPECT_THAT(terminator.terminations(), IsEmpty());
    clock.manual.advance(1ns);
    ASSERT_TRUE(terminator.waitForTerminations(1));
    EXPECT_THAT(terminator.terminations(), ElementsAre(0));
    EXPECT_EQ(clock.timersStarted(), 2);
}

// quit ends the process with 0 and leaves the reply uncalled. No new timer is started, so the
// count stays at the creation's one.
TEST_F(EventHandlerTest, QuitLogsInvalidatesAndExitsWithoutReplyingOrTouchingTheTimer) {
    ReplyProbe probe;
    await([&] { return handler->quit(probe.plainReply()); });

    EXPECT_THAT(terminator.terminations(), ElementsAre(0));
    EXPECT_THAT(messages(), ElementsAre("Exiting service."));
    EXPECT_FALSE(listenerAlive());
    EXPECT_FALSE(probe.wasCalled());
    EXPECT_EQ(clock.timersStarted(), 1);
}

// The first request finds the application already running and adopts it. It drops the endpoint
// registered before and replies with none, and so does the next request.
TEST_F(EventHandlerTest, AFirstRequestAdoptsTheRunningApplicationAndRepliesWithNoEndpoint) {
    extensionService(42);
    registerEndpoint(makeEndpoint()); // by an application Parlex did not launch

    EXPECT_EQ(request(), std::nullopt);
    EXPECT_EQ(await([&] { return handler->endpoint(); }), std::nullopt) << "the endpoint is forgotten";
    EXPECT_EQ(request(), std::nullopt) << "until the application registers again";
    EXPECT_THAT(messages(),
                ElementsAre("Launching extension service app.", "Extension service app already running with PID: 42",
                            "Service app found: 42 Optional(\"dev.brennick.tests.ExtensionService\")",
                            "Service app is still valid"));
}

// Once the first request has adopted the application, a registered endpoint is handed out on each
// later request. No open of the application is attempted.
TEST_F(EventHandlerTest, ARegisteredEndpointIsHandedOutWhileTheApplicationIsValid) {
    extensionService(42);
    request();
    const auto endpoint = makeEndpoint();
    registerEndpoint(endpoint);

    EXPECT_EQ(request(), endpoint);
    EXPECT_EQ(request(), endpoint);
    EXPECT_THAT(workspace.openCalls(), IsEmpty());
}

// The first open throws and the second returns the application, so the launch retries after 1 s.
// While it waits, a registration is stored but the next request clears it. advanceWhenSleeping
// waits for both sleepers, the exit timer and the retry wait, before moving 1 s. Only a
// registration made after the launch has ended is handed out.
TEST_F(EventHandlerTest, ARequestDuringALaunchClearsTheEndpointAndGetsNone) {
    const auto opened = extensionService(42, false);
    std::atomic<int> opens{0};
    workspace.setOpenResponder([&](const platform::URL&, const platform::OpenConfiguration&) {
        if (++opens == 1) {
            throw platform::WorkspaceError(platform::WorkspaceError::Code::launchFailed, "no");
        }
        return std::shared_ptr<platform::RunningApplication>(opened);
    });
    EXPECT_EQ(request(), std::nullopt);
    ASSERT_TRUE(waitForMessage("Retrying launch after 1.0 seconds (attempt 2 of 3)"));
    const auto launchLines = messages();

    registerEndpoint(makeEndpoint());
    EXPECT_EQ(request(), std::nullopt);
    EXPECT_EQ(await([&] { return handler->endpoint(); }), std::nullopt);
    EXPECT_EQ(messages(), launchLines) << "the launcher logs nothing for a request during its launch";

    // The exit timer sleeps as well; the retry wait is the shorter one.
    advanceWhenSleeping(2, 1s);
    ASSERT_TRUE(eventually([&] { return !await([&] { return handler->launcher()->isLaunching(); }); }));
    workspace.addRunningApplication(opened);
    EXPECT_EQ(request(), std::nullopt) << "the endpoint registered during the launch is gone";
    const auto endpoint = makeEndpoint();
    registerEndpoint(endpoint);
    EXPECT_EQ(request(), endpoint);
}

// Quit does not wait for the launch in progress. The remaining retry waits, 1 s and then 2 s, are
// run out so the third attempt fails and logs before the test ends.
TEST_F(EventHandlerTest, AQuitDuringALaunchEndsTheProcessAtOnce) {
    EXPECT_EQ(request(), std::nullopt); // every open fails
    ASSERT_TRUE(waitForMessage("Retrying launch after 1.0 seconds (attempt 2 of 3)"));

    await([&] { return handler->quit([] {}); });

    EXPECT_THAT(terminator.terminations(), ElementsAre(0));
    EXPECT_EQ(messages().back(), "Exiting service.");
    // Let the launch run out, so that nothing of it outlives the test.
    advanceWhenSleeping(2, 1s);
    advanceWhenSleeping(2, 2s);
    EXPECT_TRUE(waitForMessage("Failed to launch extension service after 3 attempts"));
    // The launch logs its last line before it ends; the test must not end while it is still logging.
    EXPECT_TRUE(eventually([&] { return !await([&] { return handler->launcher()->isLaunching(); }); }));
}

} // namespace
} // namespace parlex::test
