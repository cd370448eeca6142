// The extension service hung, killed and restarted while clients use it: calls it holds each end once when it dies,
// every client (busy or idle) lets go of its connection and reaches the next instance through Parlex, and an
// instance restarted outside Parlex is handed out only once it has registered after Parlex adopted it.
#include "ExtensionServiceEndToEndTest.hpp"

#include "Platform/XPC/XPCError.hpp"
#include "Tests/Parlex/EndToEnd/Harness/PendingCalls.hpp"
#include "XPCShared/ExtensionServiceRequests.hpp"
#include "XPCShared/XPCExtensionServiceError.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace xpcshared::endtoend {
namespace {

using Error = XPCExtensionServiceError;
using parlex::endtoend::PendingCalls;

// How a caller sees an extension service that went away in the middle of its call.
void expectServiceWentAway(const std::exception_ptr& failure, const std::string& name) {
    SCOPED_TRACE(name);
    const auto gone = errorAs<platform::NSErrorValue>(wrappedByXPCServiceError(failure));
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->domain(), platform::NSCocoaErrorDomain);
    EXPECT_EQ(gone->code(), platform::xpc::NSXPCConnectionInvalid);
}

class ExtensionServiceRestartTest : public ExtensionServiceEndToEndTest {
protected:
    Client newClient() const {
        return XPCExtensionService::make(logger, std::make_shared<ObservedParlex>(logger, world.base()));
    }
    int parlexLogCount(const std::string& message) const {
        const auto lines = world.logMessages("Parlex");
        return static_cast<int>(std::count(lines.begin(), lines.end(), message));
    }
    std::string serviceAppFound(int pid) const {
        return "Service app found: " + std::to_string(pid) + " Optional(\"" + world.appIdentifier() + "\")";
    }
};

TEST_F(ExtensionServiceRestartTest, CallsAHungServiceHoldsEachFailOnceWhenItIsKilledAndEveryClientReachesTheNext) {
    world.startParlex();
    const int hung = connect(client);
    const Client other = newClient();
    const Client idle = newClient();
    ASSERT_EQ(connect(other), hung);
    ASSERT_EQ(connect(idle), hung);
    // From now on it answers nothing, as a service stuck in a loop would.
    run([c = client] { return c->postNotification("stand-in:hang"); });

    PendingCalls calls;
    calls.start("suggestion", [c = client] { return c->getSuggestedCode(sampleEditorContent()); });
    calls.start("version", [c = client] { return c->getXPCServiceVersion(); });
    calls.start("open chat", [c = client] { return c->openChat(); });
    calls.start("typed request",
                [c = client] { return c->send(ExtensionServiceRequests::GetExtensionSuggestionServices()); });
    calls.start("inspector data of another client", [c = other] { return c->getXcodeInspectorData(); });
    calls.start("prefetch of another client",
                [c = other] { return c->prefetchRealtimeSuggestions(sampleEditorContent()); });
    for (const char* received :
         {"Received getSuggestedCodeWithEditorContent:withReply:", "Received getXPCServiceVersionWithReply:",
          "Received openChatWithReply:", "Received sendWithEndpoint:requestBody:reply: GetExtensionSuggestionServices",
          "Received getXcodeInspectorDataWithReply:",
          "Received prefetchRealtimeSuggestionsWithEditorContent:withReply:"}) {
        EXPECT_GE(standInLogCount(hung, received), 1) << received;
    }
    EXPECT_EQ(calls.endedCount(), 0u) << "no call of a hung service ends on its own";

    ASSERT_EQ(::kill(hung, SIGKILL), 0);
    ASSERT_TRUE(calls.allEnd(safetyNet)) << calls.endedCount() << " of " << calls.size() << " ended";
    for (std::size_t index = 0; index + 1 < calls.size(); ++index) {
        expectServiceWentAway(calls.failure(index), calls.name(index));
    }
    EXPECT_FALSE(calls.failure(calls.size() - 1)) << "a prefetch drops its failure";
    for (const Client& each : {client, other, idle}) {
        EXPECT_TRUE(eventually([&] { return holdsNoConnection(each); })) << "an idle client lets go as well";
    }

    const int next = connect(idle);
    EXPECT_NE(next, hung);
    EXPECT_EQ(connect(client), next);
    EXPECT_EQ(connect(other), next);
    EXPECT_EQ(world.applicationProcesses(), std::vector<int>{next});
    EXPECT_EQ(standInLogCount(next, "Accepted connection.", 3), 3);
    EXPECT_EQ(parlexLogCount("Launching extension service app."), 2) << "one launch each";
    EXPECT_GE(parlexLogCount(serviceAppFound(next)), 1);
    EXPECT_TRUE(calls.notEndedOnce().empty()) << ::testing::PrintToString(calls.notEndedOnce());
}

TEST_F(ExtensionServiceRestartTest, AnInstanceRestartedOutsideParlexIsHandedOutOnlyOnceItRegistersAfterTheAdoption) {
    world.startParlex();
    const int first = connect(client);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(eventually([&] { return holdsNoConnection(client); }));

    // Restarted by someone else; it registers at once, while Parlex's record is still of the instance that died.
    const int second = world.startApplication();
    EXPECT_EQ(standInLogCount(second, "Registered the service endpoint with Parlex."), 1);

    // The first request finds the record dead: it forgets the endpoint just registered and adopts the new instance;
    // the next finds that one valid, with no endpoint.
    for (int request = 1; request <= 2; ++request) {
        SCOPED_TRACE(request);
        const auto waiting = errorAs<Error>(failureOf([c = client] { return c->getXPCServiceVersion(); }));
        ASSERT_TRUE(waiting);
        EXPECT_EQ(waiting->errorCase(), Error::Case::failedToGetServiceEndpoint);
    }
    ASSERT_EQ(::kill(second, SIGUSR1), 0);
    EXPECT_EQ(connect(client), second);
    EXPECT_EQ(world.applicationProcesses(), std::vector<int>{second}) << "Parlex started no instance of its own";

    const auto lines = world.logMessages("Parlex");
    const auto adopted = std::find(lines.begin(), lines.end(),
                                   "Extension service app already running with PID: " + std::to_string(second));
    ASSERT_NE(adopted, lines.end());
    const auto found = std::find(adopted, lines.end(), serviceAppFound(second));
    ASSERT_NE(found, lines.end());
    EXPECT_EQ(std::next(found) == lines.end() ? "" : *std::next(found), "Service app is still valid");
    EXPECT_EQ(parlexLogCount("Launching extension service app."), 2) << "the first launch and the adoption";
    EXPECT_EQ(standInLogCount(second, "Registered the service endpoint with Parlex.", 2), 2);
}

} // namespace
} // namespace xpcshared::endtoend
