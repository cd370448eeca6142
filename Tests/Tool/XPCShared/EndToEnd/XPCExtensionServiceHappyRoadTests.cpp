// The extension service client's ordinary road, with the real parlex and the stand-in extension service: it waits
// for the service, keeps one connection for every later call, and each of the twenty methods answers as the
// stand-in says.
#include "ExtensionServiceEndToEndTest.hpp"

#include "Platform/Foundation/Json.hpp"
#include "Platform/XPC/XPCError.hpp"
#include "XPCShared/ExtensionServiceRequests.hpp"
#include "XPCShared/XPCExtensionServiceError.hpp"
#include "XPCShared/XPCRequestNotHandledError.hpp"
#include "XPCShared/XPCServiceProtocol.hpp"

#include <gtest/gtest.h>

namespace xpcshared::endtoend {
namespace {

using Error = XPCExtensionServiceError;
using Suggestion = boost::asio::awaitable<std::optional<UpdatedContent>>;
using P = XPCServiceProtocol;

// A request the stand-in does not know.
struct UnknownRequest : ExtensionServiceRequest<UnknownRequest> {
    using ResponseBody = NoResponse;
    static constexpr std::string_view endpoint = "Unknown";
    static UnknownRequest decode(const platform::json::Value&) { return {}; }
    // The body is an empty JSON object; only the endpoint matters.
    void encode(platform::json::Writer& writer) const { writer.beginObject().endObject(); }
};

// The fixture as it is; a name of its own for these tests.
class XPCExtensionServiceHappyRoadTest : public ExtensionServiceEndToEndTest {};

TEST_F(XPCExtensionServiceHappyRoadTest, TheFirstCallsWaitForTheServiceThenOneConnectionServesEveryLaterCall) {
    world.startParlex();

    // launchIfNeeded returns true only once Parlex can hand out an endpoint; eventually retries it
    // until then.
    EXPECT_FALSE(run([c = client] { return c->launchIfNeeded(); })) << "the first request starts the stand-in";
    EXPECT_TRUE(eventually([&] { return run([c = client] { return c->launchIfNeeded(); }); }))
        << "Parlex hands out the endpoint once the stand-in has registered it";
    // Taken after launchIfNeeded succeeded, so the next call's request is counted against it.
    const int asked = parlex->requests();
    ASSERT_EQ(world.applicationProcesses().size(), 1u);
    const int standIn = world.applicationProcesses().front();

    // Version and build are compared as one value; the later call checks the build alone on the
    // kept connection.
    EXPECT_EQ(run([c = client] { return c->getXPCServiceVersion(); }), (XPCExtensionService::Version{"0.1.0", "1"}));
    EXPECT_EQ(parlex->requests(), asked + 1) << "launchIfNeeded kept nothing, so the first call asks again";
    EXPECT_TRUE(run([c = client] { return c->getSuggestedCode(sampleEditorContent()); }));
    EXPECT_EQ(run([c = client] { return c->getXPCServiceVersion(); }).build, "1");
    EXPECT_EQ(parlex->requests(), asked + 1) << "later calls use the connection held";

    EXPECT_EQ(standInLogCount(standIn, "Received getXPCServiceVersionWithReply:", 2), 2);
    // Both version calls and the suggestion went over the same single connection.
    EXPECT_EQ(standInLogCount(standIn, "Accepted connection."), 1) << "launchIfNeeded opened no connection";
}

struct SuggestionMethod {
    const char* label;
    // These lambdas capture nothing and return the member's awaitable directly, so no lambda state
    // has to outlive the call.
    std::function<Suggestion(Client, EditorContent)> call;
};

TEST_F(XPCExtensionServiceHappyRoadTest, EverySuggestionMethodSendsTheEditorContentAndReadsTheUpdatedContent) {
    // The custom command name holds non-ASCII letters, so the label also checks that UTF-8 text
    // passes through both ways.
    const std::vector<SuggestionMethod> methods{
        {"getSuggestedCode", [](Client c, EditorContent e) { return c->getSuggestedCode(std::move(e)); }},
        {"getNextSuggestedCode", [](Client c, EditorContent e) { return c->getNextSuggestedCode(std::move(e)); }},
        {"getPreviousSuggestedCode",
         [](Client c, EditorContent e) { return c->getPreviousSuggestedCode(std::move(e)); }},
        {"getSuggestionAcceptedCode",
         [](Client c, EditorContent e) { return c->getSuggestionAcceptedCode(std::move(e)); }},
        {"getSuggestionRejectedCode",
         [](Client c, EditorContent e) { return c->getSuggestionRejectedCode(std::move(e)); }},
        {"getRealtimeSuggestedCode",
         [](Client c, EditorContent e) { return c->getRealtimeSuggestedCode(std::move(e)); }},
        {"getPromptToCodeAcceptedCode",
         [](Client c, EditorContent e) { return c->getPromptToCodeAcceptedCode(std::move(e)); }},
        {"promptToCode", [](Client c, EditorContent e) { return c->promptToCode(std::move(e)); }},
        {"customCommand Überschrift",
         [](Client c, EditorContent e) { return c->customCommand("Überschrift", std::move(e)); }},
    };
    world.startParlex();
    connect(client);
    for (const auto& method : methods) {
        SCOPED_TRACE(method.label);
        // The method is captured by reference; run waits for the call, so the loop's element is
        // still alive.
        const auto updated = run([&method, c = client] { return method.call(c, sampleEditorContent()); });
        ASSERT_TRUE(updated);
        EXPECT_EQ(*updated, expectedSuggestion(method.label));
        EXPECT_EQ(suggestionbasic::applying(sampleEditorContent().lines, updated->modifications).at(1),
                  "    // stand-in suggestion (" + std::string(method.label) + ")\n");
    }
}

TEST_F(XPCExtensionServiceHappyRoadTest, TheOtherMethodsSendTheirArgumentsAndReadTheirReplies) {
    world.startParlex();
    const int standIn = connect(client);

    EXPECT_EQ(run([c = client] { return c->getXPCServiceAccessibilityPermission(); }),
              status::ObservedAXStatus::trusted);
    EXPECT_EQ(run([c = client] { return c->getXPCServiceExtensionPermission(); }),
              status::ExtensionPermissionStatus::enabled);
    // The three unset fields of the inspector data come back as empty optionals.
    EXPECT_EQ(run([c = client] { return c->getXcodeInspectorData(); }),
              XcodeInspectorData("file:///stand-in/Project.xcworkspace", "file:///stand-in/", std::nullopt,
                                 std::nullopt, std::nullopt));
    run([c = client] { return c->openChat(); });
    run([c = client] { return c->toggleRealtimeSuggestion(); });
    // The negative column is passed on as it is and appears in the log entry as -7.
    run([c = client] { return c->showCodeAnnotationMenu(3, -7); });
    run([c = client] { return c->postNotification("dev.brennick.QuillonForXcode.demo"); });
    run([c = client] { return c->prefetchRealtimeSuggestions(sampleEditorContent()); });

    const std::vector<std::string> expected{
        "Received getXPCServiceVersionWithReply:",
        "Received getXPCServiceAccessibilityPermissionWithReply:",
        "Received getXPCServiceExtensionPermissionWithReply:",
        "Received getXcodeInspectorDataWithReply:",
        "Received openChatWithReply:",
        "Received toggleRealtimeSuggestionWithReply:",
        "Received showCodeAnnotationMenuWithLine:column:withReply: 3 -7",
        "Received postNotificationWithName:withReply: dev.brennick.QuillonForXcode.demo",
        "Received prefetchRealtimeSuggestionsWithEditorContent:withReply:",
    };
    // Waiting for the last expected entry makes sure the log read below is complete.
    standInLogCount(standIn, expected.back());
    std::vector<std::string> received;
    for (const auto& message : standInLog(standIn)) {
        // Only "Received " entries are compared; connection messages and other log lines are left
        // out.
        if (message.starts_with("Received ")) {
            received.push_back(message);
        }
    }
    EXPECT_EQ(received, expected);
}

TEST_F(XPCExtensionServiceHappyRoadTest, TypedRequestsAreAnsweredThroughTheirHandlers) {
    world.startParlex();
    const int standIn = connect(client);

    // A request with NoResponse yields NoResponse::none when the call succeeds.
    EXPECT_EQ(run([c = client] { return c->send(ExtensionServiceRequests::OpenExtensionManager()); }),
              NoResponse::none);
    EXPECT_EQ(run([c = client] { return c->send(ExtensionServiceRequests::GetExtensionSuggestionServices()); }),
              (std::vector<ExtensionServiceRequests::GetExtensionSuggestionServices::ServiceInfo>{
                  {"dev.brennick.StandInSuggestionService", "Stand-in Suggestion Service"}}));

    const auto notHandled = errorAs<platform::NSErrorValue>(
        wrappedByXPCServiceError(failureOf([c = client] { return c->send(UnknownRequest()); })));
    ASSERT_TRUE(notHandled);
    EXPECT_EQ(notHandled->domain(), XPCRequestNotHandledError().domain());
    EXPECT_EQ(notHandled->localizedDescription(), "The request was not handled by the XPC server.");
    EXPECT_EQ(standInLogCount(standIn, "Received sendWithEndpoint:requestBody:reply: Unknown"), 1);
}

TEST_F(XPCExtensionServiceHappyRoadTest, QuitServiceEndsTheServiceAndTheNextCallHasParlexStartANewOne) {
    world.startParlex();
    const int first = connect(client);

    // quitService sees the connection break rather than a reply, so its failure holds
    // NSXPCConnectionInvalid.
    const auto gone =
        errorAs<platform::NSErrorValue>(wrappedByXPCServiceError(failureOf([c = client] { return c->quitService(); })));
    ASSERT_TRUE(gone) << "the stand-in quits without replying";
    EXPECT_EQ(gone->code(), platform::xpc::NSXPCConnectionInvalid);
    EXPECT_TRUE(eventually([&] { return world.applicationProcesses().empty(); }));
    EXPECT_EQ(standInLogCount(first, "Extension service quitting."), 1);

    // Once the client holds no connection, connect asks Parlex again and reaches a new process.
    ASSERT_TRUE(eventually([&] { return holdsNoConnection(client); }));
    const int asked = parlex->requests();
    const int second = connect(client);
    EXPECT_NE(second, first);
    EXPECT_GT(parlex->requests(), asked);
}

} // namespace
} // namespace xpcshared::endtoend
