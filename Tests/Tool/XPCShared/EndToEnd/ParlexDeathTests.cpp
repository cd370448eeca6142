// Parlex killed while calls wait for its answers. It is frozen first (SIGSTOP), so that every call has reached it
// and none can have been answered, then killed (SIGKILL): each call of the Parlex client, and of the extension
// service clients that were asking it for the endpoint, ends once with the connection's error, and the next calls
// work again once a new Parlex runs.
#include "ExtensionServiceEndToEndTest.hpp"

#include "Platform/XPC/Listener.hpp"
#include "Platform/XPC/XPCError.hpp"
#include "Tests/Parlex/EndToEnd/Harness/PendingCalls.hpp"
#include "XPCShared/XPCExtensionServiceError.hpp"
#include "XPCShared/XPCParlexError.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace xpcshared::endtoend {
namespace {

using Error = XPCExtensionServiceError;
using parlex::endtoend::containsInOrder;
using parlex::endtoend::ParlexWorld;
using parlex::endtoend::PendingCalls;

// How a caller of the Parlex client (and so of the extension service client, which passes its errors on) sees a
// Parlex that went away.
void expectParlexWentAway(const std::exception_ptr& failure, const std::string& name) {
    SCOPED_TRACE(name);
    const auto error = errorAs<XPCParlexError>(failure);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), XPCParlexError::Case::xpcServiceError);
    const auto inner = errorAs<platform::NSErrorValue>(error->underlyingError());
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->domain(), platform::NSCocoaErrorDomain);
    EXPECT_EQ(inner->code(), platform::xpc::NSXPCConnectionInterrupted);
    EXPECT_EQ(error->localizedDescription(),
              "Connection to parlex error: Couldn\u2019t communicate with a helper application.");
}

class ParlexDeathTest : public ExtensionServiceEndToEndTest {
protected:
    // What the Parlex of that process id logged.
    std::vector<std::string> parlexLog(int processIdentifier) const {
        std::vector<std::string> messages;
        for (const auto& line : world.logLines()) {
            if (line.category == "Parlex" && line.processIdentifier == processIdentifier) {
                messages.push_back(line.message);
            }
        }
        return messages;
    }
    Client newClient() const {
        return XPCExtensionService::make(logger, std::make_shared<ObservedParlex>(logger, world.base()));
    }
};

TEST_F(ParlexDeathTest, CallsWaitingOnAKilledParlexEachFailOnceAndANewParlexServesTheNextCalls) {
    const int firstParlex = world.startParlex();
    // This client holds a connection to the stand-in from now on, and no longer needs Parlex.
    const int standIn = connect(client);
    XPCParlex accepted(logger, world.base());
    EXPECT_TRUE(run([&accepted] { return accepted.launchExtensionServiceIfNeeded(); }));
    XPCParlex fresh(logger, world.base());
    XPCParlex quitting(logger, world.base());
    const Client asking = newClient();
    const Client launching = newClient();
    const platform::xpc::Listener ours = platform::xpc::Listener::anonymous();

    ASSERT_EQ(::kill(firstParlex, SIGSTOP), 0);
    ASSERT_TRUE(eventually([firstParlex] { return ParlexWorld::allThreadsStopped(firstParlex); }));
    PendingCalls calls;
    calls.start("a request on a connection Parlex has accepted",
                [&accepted] { return accepted.launchExtensionServiceIfNeeded(); });
    calls.start("a second request on it", [&accepted] { return accepted.launchExtensionServiceIfNeeded(); });
    calls.start("a registration on it",
                [&accepted, endpoint = ours.endpoint()] { return accepted.updateServiceEndpoint(endpoint); });
    calls.start("a request on a new connection", [&fresh] { return fresh.launchExtensionServiceIfNeeded(); });
    calls.start("quit on a new connection", [&quitting] { return quitting.quit(); });
    calls.start("a suggestion of a client without a connection",
                [c = asking] { return c->getSuggestedCode(sampleEditorContent()); });
    calls.start("a version of the same client", [c = asking] { return c->getXPCServiceVersion(); });
    calls.start("launchIfNeeded of another client", [c = launching] { return c->launchIfNeeded(); });
    // Five connections carry them: three of the Parlex clients and one of each extension service client's.
    ASSERT_TRUE(eventually([] { return PendingCalls::socketsWithUnreadData() >= 5; }))
        << PendingCalls::socketsWithUnreadData() << " connections hold calls Parlex has not read";
    EXPECT_EQ(calls.endedCount(), 0u) << "a frozen Parlex answers nothing";

    ASSERT_EQ(::kill(firstParlex, SIGKILL), 0);
    EXPECT_EQ(world.waitForParlexExit(), 128 + SIGKILL);
    ASSERT_TRUE(calls.allEnd(safetyNet)) << calls.endedCount() << " of " << calls.size() << " ended";
    for (std::size_t index = 0; index < calls.size(); ++index) {
        expectParlexWentAway(calls.failure(index), calls.name(index));
    }
    EXPECT_EQ(run([c = client] { return c->getXPCServiceVersion(); }).version, "0.1.0")
        << "a connection held to the extension service needs no Parlex";

    const int secondParlex = world.startParlex();
    // The killed Parlex left its socket behind: the new one serves once it says it has started.
    ASSERT_TRUE(eventually([&] {
        const auto lines = parlexLog(secondParlex);
        return std::find(lines.begin(), lines.end(), "Parlex started") != lines.end();
    }));
    EXPECT_EQ(run([&accepted] { return accepted.launchExtensionServiceIfNeeded(); }), std::nullopt)
        << "the same client reaches the new Parlex, which adopts the running instance";
    EXPECT_EQ(run([&fresh] { return fresh.launchExtensionServiceIfNeeded(); }), std::nullopt)
        << "the instance has not registered with the new Parlex";
    const auto waiting = errorAs<Error>(failureOf([c = asking] { return c->getXPCServiceVersion(); }));
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->errorCase(), Error::Case::failedToGetServiceEndpoint);

    // The stand-in registers only when it starts (or is told to): the new Parlex learns its endpoint now.
    ASSERT_EQ(::kill(standIn, SIGUSR1), 0);
    EXPECT_EQ(standInLogCount(standIn, "Registered the service endpoint with Parlex.", 2), 2);
    EXPECT_EQ(connect(asking), standIn);
    EXPECT_TRUE(run([c = launching] { return c->launchIfNeeded(); }));
    EXPECT_TRUE(run([&fresh] { return fresh.launchExtensionServiceIfNeeded(); }));
    EXPECT_EQ(world.applicationProcesses(), std::vector<int>{standIn}) << "no second instance was started";

    const std::string found =
        "Service app found: " + std::to_string(standIn) + " Optional(\"" + world.appIdentifier() + "\")";
    const std::vector<std::string> expected{"Parlex started",
                                            "Accepted new connection.",
                                            "Launching extension service app.",
                                            "Extension service app already running with PID: " +
                                                std::to_string(standIn),
                                            found,
                                            "Service app is still valid"};
    EXPECT_TRUE(eventually([&] { return containsInOrder(parlexLog(secondParlex), expected); }));
    const auto firstLines = parlexLog(firstParlex);
    EXPECT_EQ(std::count(firstLines.begin(), firstLines.end(), "Exiting service."), 0)
        << "a killed Parlex says nothing";
    EXPECT_TRUE(calls.notEndedOnce().empty()) << ::testing::PrintToString(calls.notEndedOnce());
}

} // namespace
} // namespace xpcshared::endtoend
