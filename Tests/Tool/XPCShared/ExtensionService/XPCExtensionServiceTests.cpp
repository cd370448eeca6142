/*
 * Drives the extension service client against the in-process service and the scripted Parlex. It
 * checks what each operation sends and reads, which error each failure path gives, and how the
 * client keeps, drops and replaces its connection wrapper. Each TEST_F gets a fresh client,
 * service and Parlex from ExtensionServiceTest. run finishes a call at once; spawn starts one that
 * await finishes later, when a test must act mid-call. Responders answer, hold or drop one
 * selector's replies and leave the rest to the default answers. parlex->requests() and
 * extension->accepted() show when the client asked for an endpoint and opened a connection.
 */
#include "Tests/Tool/XPCShared/ExtensionService/ExtensionServiceTestSupport.hpp"

#include "Platform/Foundation/Json.hpp"
#include "Platform/XPC/XPCError.hpp"
#include "XPCShared/ExtensionServiceRequests.hpp"
#include "XPCShared/NoDataError.hpp"
#include "XPCShared/XPCExtensionService.hpp"
#include "XPCShared/XPCParlexError.hpp"
#include "XPCShared/XPCServiceProtocol.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace extensionservicetest;
using platform::xpc::Arguments;
using platform::xpc::Data;
using platform::xpc::ReplyToken;
using platform::xpc::Value;
using xpcshared::EditorContent;
using xpcshared::ExtensionServiceRequests;
using xpcshared::UpdatedContent;
using xpcshared::XPCExtensionService;
using xpcshared::XPCServiceProtocol;
using Error = xpcshared::XPCExtensionServiceError;
using Client = std::shared_ptr<XPCExtensionService>;
using Awaitable = boost::asio::awaitable<void>;

// A request whose text field makes its JSON as the test wants it, valid or not.
struct EchoRequest : xpcshared::ExtensionServiceRequest<EchoRequest> {
    using ResponseBody = xpcshared::NoResponse;
    // No handler in the service's default answers claims "Echo", so a send that reaches the
    // service comes back with XPCRequestNotHandledError.
    static constexpr std::string_view endpoint = "Echo";
    std::string text;

    // Reads only the text field.
    static EchoRequest decode(const platform::json::Value& value) { return EchoRequest{{}, value["text"].asString()}; }
    // Writes {"text": text}, so the JSON is exactly as writable as the text.
    void encode(platform::json::Writer& writer) const { writer.beginObject().key("text").string(text).endObject(); }
};

// Each remote operation of the client, its result dropped.
struct Operation {
    // Used for SCOPED_TRACE, so a failing row names its operation.
    const char* name;
    std::function<Awaitable(Client)> call;
};

// Eighteen operations, each needing an endpoint from Parlex. quitService and
// prefetchRealtimeSuggestions are left out because quit only uses a connection already held and
// prefetch drops its failures. Tests that loop over this list compare counts against its size.
std::vector<Operation> remoteOperations() {
    return {
        {"getXPCServiceVersion", [](Client c) -> Awaitable { co_await c->getXPCServiceVersion(); }},
        {"getXPCServiceAccessibilityPermission",
         [](Client c) -> Awaitable { co_await c->getXPCServiceAccessibilityPermission(); }},
        {"getXPCServiceExtensionPermission",
         [](Client c) -> Awaitable { co_await c->getXPCServiceExtensionPermission(); }},
        {"getSuggestedCode", [](Client c) -> Awaitable { co_await c->getSuggestedCode(sampleEditorContent()); }},
        {"getNextSuggestedCode",
         [](Client c) -> Awaitable { co_await c->getNextSuggestedCode(sampleEditorContent()); }},
        {"getPreviousSuggestedCode",
         [](Client c) -> Awaitable { co_await c->getPreviousSuggestedCode(sampleEditorContent()); }},
        {"getSuggestionAcceptedCode",
         [](Client c) -> Awaitable { co_await c->getSuggestionAcceptedCode(sampleEditorContent()); }},
        {"getSuggestionRejectedCode",
         [](Client c) -> Awaitable { co_await c->getSuggestionRejectedCode(sampleEditorContent()); }},
        {"getRealtimeSuggestedCode",
         [](Client c) -> Awaitable { co_await c->getRealtimeSuggestedCode(sampleEditorContent()); }},
        {"getPromptToCodeAcceptedCode",
         [](Client c) -> Awaitable { co_await c->getPromptToCodeAcceptedCode(sampleEditorContent()); }},
        {"toggleRealtimeSuggestion", [](Client c) -> Awaitable { co_await c->toggleRealtimeSuggestion(); }},
        {"openChat", [](Client c) -> Awaitable { co_await c->openChat(); }},
        {"promptToCode", [](Client c) -> Awaitable { co_await c->promptToCode(sampleEditorContent()); }},
        {"customCommand", [](Client c) -> Awaitable { co_await c->customCommand("id", sampleEditorContent()); }},
        {"showCodeAnnotationMenu", [](Client c) -> Awaitable { co_await c->showCodeAnnotationMenu(1, 2); }},
        {"postNotification", [](Client c) -> Awaitable { co_await c->postNotification("name"); }},
        {"send", [](Client c) -> Awaitable { co_await c->send(ExtensionServiceRequests::OpenExtensionManager{}); }},
        {"getXcodeInspectorData", [](Client c) -> Awaitable { co_await c->getXcodeInspectorData(); }},
    };
}

// The nine calls that send an EditorContent and read an UpdatedContent.
struct SuggestionCall {
    const char* name;
    std::string_view selector;
    std::function<boost::asio::awaitable<std::optional<UpdatedContent>>(Client, EditorContent)> call;
};

// The customCommand row uses the id "cmd-7", so the default answer's content is "cmd-7:" followed
// by its selector.
std::vector<SuggestionCall> suggestionCalls() {
    using Result = boost::asio::awaitable<std::optional<UpdatedContent>>;
    return {
        {"getSuggestedCode", XPCServiceProtocol::getSuggestedCodeSelector,
         [](Client c, EditorContent e) -> Result { co_return co_await c->getSuggestedCode(std::move(e)); }},
        {"getNextSuggestedCode", XPCServiceProtocol::getNextSuggestedCodeSelector,
         [](Client c, EditorContent e) -> Result { co_return co_await c->getNextSuggestedCode(std::move(e)); }},
        {"getPreviousSuggestedCode", XPCServiceProtocol::getPreviousSuggestedCodeSelector,
         [](Client c, EditorContent e) -> Result { co_return co_await c->getPreviousSuggestedCode(std::move(e)); }},
        {"getSuggestionAcceptedCode", XPCServiceProtocol::getSuggestionAcceptedCodeSelector,
         [](Client c, EditorContent e) -> Result { co_return co_await c->getSuggestionAcceptedCode(std::move(e)); }},
        {"getSuggestionRejectedCode", XPCServiceProtocol::getSuggestionRejectedCodeSelector,
         [](Client c, EditorContent e) -> Result { co_return co_await c->getSuggestionRejectedCode(std::move(e)); }},
        {"getRealtimeSuggestedCode", XPCServiceProtocol::getRealtimeSuggestedCodeSelector,
         [](Client c, EditorContent e) -> Result { co_return co_await c->getRealtimeSuggestedCode(std::move(e)); }},
        {"getPromptToCodeAcceptedCode", XPCServiceProtocol::getPromptToCodeAcceptedCodeSelector,
         [](Client c, EditorContent e) -> Result { co_return co_await c->getPromptToCodeAcceptedCode(std::move(e)); }},
        {"promptToCode", XPCServiceProtocol::promptToCodeSelector,
         [](Client c, EditorContent e) -> Result { co_return co_await c->promptToCode(std::move(e)); }},
        {"customCommand", XPCServiceProtocol::customCommandSelector,
         [](Client c, EditorContent e) -> Result { co_return co_await c->customCommand("cmd-7", std::move(e)); }},
    };
}

// A responder that answers calls of one selector as `answer` says and leaves the others to the default.
FakeExtensionService::Responder answering(std::string_view selector, std::function<void(ReplyToken&)> answer) {
    // The selector is copied into a string because the caller's view may not outlive the
    // responder. Other selectors return false, so the default still answers them.
    return [selector = std::string(selector), answer](const ReceivedCall& call, ReplyToken& reply) {
        if (call.selector != selector) {
            return false;
        }
        answer(reply);
        return true;
    };
}

// A responder that keeps the replies of one selector unanswered.
FakeExtensionService::Responder holding(std::string_view selector,
                                        const std::shared_ptr<FakeExtensionService>& service) {
    // Holds the service weakly because the responder is stored inside that service; a strong
    // pointer would keep the service alive through itself.
    return
        [selector = std::string(selector), weak = std::weak_ptr(service)](const ReceivedCall& call, ReplyToken& reply) {
            if (call.selector != selector) {
                return false;
            }
            if (auto service = weak.lock()) {
                // The token is moved out, leaving the reference the service passed in empty.
                // Returning true keeps the default from touching it.
                service->hold(std::move(reply));
            }
            return true;
        };
}

class XPCExtensionServiceTest : public ExtensionServiceTest {
protected:
    std::exception_ptr failureOfOperation(const Operation& operation) {
        // Captures a copy of the client, so the spawned coroutine keeps it alive until the call
        // ends.
        return failureOf<void>([call = operation.call, c = client] { return call(c); });
    }
};

// --- Reaching the extension service ------------------------------------------------------------------------------

TEST_F(XPCExtensionServiceTest, ANewClientAsksNothingAndItsFirstConnectionIsKeptForLaterCalls) {
    // A new client asks Parlex for nothing, holds no wrapper and has opened no connection.
    EXPECT_EQ(parlex->requests(), 0);
    EXPECT_EQ(currentService(), nullptr);
    EXPECT_EQ(extension->accepted(), 0);

    // The first call asks Parlex once and connects.
    const auto version = run<XPCExtensionService::Version>([c = client] { return c->getXPCServiceVersion(); });
    EXPECT_EQ(version, (XPCExtensionService::Version{"1.0.0", "42"}));
    EXPECT_EQ(parlex->requests(), 1);
    const auto service = currentService();
    ASSERT_NE(service, nullptr);

    // Later calls reuse the wrapper: no new request, no new connection, and nothing is logged.
    run<void>([c = client] { return c->toggleRealtimeSuggestion(); });
    run<void>([c = client] { return c->openChat(); });
    EXPECT_EQ(parlex->requests(), 1);
    EXPECT_EQ(extension->accepted(), 1);
    EXPECT_EQ(currentService(), service);
    EXPECT_TRUE(logEntries().empty());
}

TEST_F(XPCExtensionServiceTest, LaunchIfNeededTellsWhetherParlexHasAnEndpointAndOpensNothing) {
    // launchIfNeeded only reports whether Parlex gave an endpoint. Both calls ask Parlex, giving 2
    // requests, yet neither opens a connection or keeps a wrapper.
    EXPECT_TRUE(run<bool>([c = client] { return c->launchIfNeeded(); }));
    parlex->setEndpoint(std::nullopt);
    EXPECT_FALSE(run<bool>([c = client] { return c->launchIfNeeded(); }));
    EXPECT_EQ(parlex->requests(), 2);
    EXPECT_EQ(currentService(), nullptr);
    EXPECT_EQ(extension->accepted(), 0);

    parlex->setFails(true);
    // Parlex's own error comes through unwrapped.
    EXPECT_TRUE(errorAs<xpcshared::XPCParlexError>(failureOf<bool>([c = client] { return c->launchIfNeeded(); })));
}

// --- What each operation sends and reads --------------------------------------------------------------------------

// A document large enough that the client lets go of it on another thread once it is written.
EditorContent largeEditorContent() {
    // 3000 lines of 40 to 43 bytes each, depending on the index's digits, come to 127,890 bytes in
    // all.
    EditorContent content = sampleEditorContent();
    // Both fields are cleared so the content stays the exact concatenation of the lines built
    // below.
    content.lines.clear();
    content.content.clear();
    for (int index = 0; index < 3000; ++index) {
        content.lines.push_back("let value" + std::to_string(index) + " = \"text that is long enough\"\n");
        content.content += content.lines.back();
    }
    return content;
}

TEST_F(XPCExtensionServiceTest, SuggestionCallsSendTheEditorContentAndReadTheUpdatedContent) {
    // Each size goes through all nine calls, 18 calls in all, on one connection.
    const std::vector<std::pair<const char*, EditorContent>> contents = {{"small", sampleEditorContent()},
                                                                         {"large", largeEditorContent()}};
    for (const auto& sized : contents) {
        const EditorContent& content = sized.second;
        for (const SuggestionCall& suggestion : suggestionCalls()) {
            SCOPED_TRACE(std::string(suggestion.name) + " " + sized.first);
            const auto result = run<std::optional<UpdatedContent>>(
                [call = suggestion.call, c = client, content] { return call(c, content); });
            const std::string expected = suggestion.selector == XPCServiceProtocol::customCommandSelector
                                             ? "cmd-7:" + std::string(suggestion.selector)
                                             : std::string(suggestion.selector);
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->content, expected);
            EXPECT_EQ(result->newSelection, suggestionbasic::CursorRange::fromPairs({0, 0}, {0, 1}));
            EXPECT_EQ(result->modifications,
                      std::vector{suggestionbasic::Modification::inserted(0, {"// suggestion\n"})});

            // Calls run to completion one at a time, so the last recorded call is the one just
            // made.
            const ReceivedCall received = extension->calls().back();
            EXPECT_EQ(received.selector, suggestion.selector);
            // The EditorContent JSON is always the last argument; customCommand sends its id
            // before it.
            const Data& json = received.arguments.back().data();
            EXPECT_EQ(platform::json::decode<EditorContent>(json.span()), content);
            if (suggestion.selector == XPCServiceProtocol::customCommandSelector) {
                ASSERT_EQ(received.arguments.size(), 2U);
                EXPECT_EQ(received.arguments[0].text(), "cmd-7");
            } else {
                EXPECT_EQ(received.arguments.size(), 1U);
            }
        }
    }
    // All 18 calls share the one endpoint request and the one connection.
    EXPECT_EQ(parlex->requests(), 1);
    EXPECT_EQ(extension->accepted(), 1);
}

TEST_F(XPCExtensionServiceTest, TheOtherOperationsSendTheirArgumentsAndReadTheirReplies) {
    // Seven calls, made in order so the recorded calls can be checked by index. quitService comes
    // last and finds the connection the earlier calls opened.
    run<void>([c = client] { return c->showCodeAnnotationMenu(12, -34); });
    run<void>([c = client] { return c->postNotification("dev.brennick.note"); });
    run<void>([c = client] { return c->prefetchRealtimeSuggestions(sampleEditorContent()); });
    const auto inspector = run<xpcshared::XcodeInspectorData>([c = client] { return c->getXcodeInspectorData(); });
    EXPECT_EQ(inspector,
              xpcshared::XcodeInspectorData("file:///w", std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    const auto none =
        run<xpcshared::NoResponse>([c = client] { return c->send(ExtensionServiceRequests::OpenExtensionManager{}); });
    EXPECT_EQ(none, xpcshared::NoResponse::none);
    const auto services = run<ExtensionServiceRequests::GetExtensionSuggestionServices::ResponseBody>(
        [c = client] { return c->send(ExtensionServiceRequests::GetExtensionSuggestionServices{}); });
    EXPECT_EQ(services, (ExtensionServiceRequests::GetExtensionSuggestionServices::ResponseBody{
                            {"dev.brennick.suggestion", "Suggestion"}}));
    run<void>([c = client] { return c->quitService(); });

    const auto calls = extension->calls();
    ASSERT_EQ(calls.size(), 7U);
    EXPECT_EQ(calls[0].selector, XPCServiceProtocol::showCodeAnnotationMenuSelector);
    EXPECT_EQ(calls[0].arguments[0].integer(), 12);
    EXPECT_EQ(calls[0].arguments[1].integer(), -34);
    EXPECT_EQ(calls[1].selector, XPCServiceProtocol::postNotificationSelector);
    EXPECT_EQ(calls[1].arguments[0].text(), "dev.brennick.note");
    EXPECT_EQ(calls[2].selector, XPCServiceProtocol::prefetchRealtimeSuggestionsSelector);
    EXPECT_EQ(platform::json::decode<EditorContent>(calls[2].arguments[0].data().span()), sampleEditorContent());
    EXPECT_EQ(calls[3].selector, XPCServiceProtocol::getXcodeInspectorDataSelector);
    EXPECT_EQ(calls[4].selector, XPCServiceProtocol::sendSelector);
    EXPECT_EQ(calls[4].arguments[0].text(), "OpenExtensionManager");
    // OpenExtensionManager has no fields, so its body is "{}".
    EXPECT_EQ(calls[4].arguments[1].data().view(), "{}");
    EXPECT_EQ(calls[5].arguments[0].text(), "GetExtensionSuggestionServices");
    EXPECT_EQ(calls[6].selector, XPCServiceProtocol::quitSelector);
    EXPECT_EQ(parlex->requests(), 1);
}

TEST_F(XPCExtensionServiceTest, PermissionsAreOnlyEverTheListedCases) {
    using AX = status::ObservedAXStatus;
    using Extension = status::ExtensionPermissionStatus;
    constexpr auto maxInt = std::numeric_limits<std::int64_t>::max();
    constexpr auto minInt = std::numeric_limits<std::int64_t>::min();
    // Accepted accessibility raw values are -1, 0 and 1, and each one reads back as the same raw
    // value.
    for (const std::int64_t raw : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{1}}) {
        extension->accessibilityRawValue = raw;
        EXPECT_EQ(run<AX>([c = client] { return c->getXPCServiceAccessibilityPermission(); }).rawValue(), raw);
    }
    // Accepted extension permission raw values are -1 to 2.
    for (const std::int64_t raw : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{1}, std::int64_t{2}}) {
        extension->extensionRawValue = raw;
        EXPECT_EQ(run<Extension>([c = client] { return c->getXPCServiceExtensionPermission(); }).rawValue(), raw);
    }
    // A raw value outside the listed cases, including either end of int64, fails to decode. The
    // DecodingError comes wrapped in xpcServiceError.
    for (const std::int64_t raw : {std::int64_t{2}, std::int64_t{-2}, minInt, maxInt}) {
        SCOPED_TRACE(raw);
        extension->accessibilityRawValue = raw;
        const auto wrapped =
            wrappedByXPCServiceError(failureOf<AX>([c = client] { return c->getXPCServiceAccessibilityPermission(); }));
        EXPECT_TRUE(errorAs<platform::DecodingError>(wrapped));
    }
    // For the extension permission, 3 is the first value past the cases.
    for (const std::int64_t raw : {std::int64_t{3}, std::int64_t{-2}, minInt, maxInt}) {
        SCOPED_TRACE(raw);
        extension->extensionRawValue = raw;
        const auto wrapped = wrappedByXPCServiceError(
            failureOf<Extension>([c = client] { return c->getXPCServiceExtensionPermission(); }));
        EXPECT_TRUE(errorAs<platform::DecodingError>(wrapped));
    }
    // Decoding failures leave the connection in place, so only one endpoint request is made.
    EXPECT_EQ(parlex->requests(), 1);
}

// --- The failure table, row by row ------------------------------------------------------------------------------

TEST_F(XPCExtensionServiceTest, AnEditorContentThatCannotBeWrittenFailsWithTheEncodersErrorBeforeAnythingIsAsked) {
    EditorContent unwritable = sampleEditorContent();
    // Content the JSON writer refuses.
    unwritable.content = "\xFF";
    for (const SuggestionCall& suggestion : suggestionCalls()) {
        SCOPED_TRACE(suggestion.name);
        // The encoder's error comes unwrapped, because encoding happens before any connection is
        // sought.
        EXPECT_TRUE(errorAs<platform::EncodingError>(failureOf<std::optional<UpdatedContent>>(
            [call = suggestion.call, c = client, unwritable] { return call(c, unwritable); })));
    }
    // prefetch drops the same failure instead of throwing.
    run<void>([c = client, unwritable] { return c->prefetchRealtimeSuggestions(unwritable); });
    // Nothing was asked of Parlex and nothing reached the service, so no wrapper exists.
    EXPECT_EQ(parlex->requests(), 0);
    EXPECT_TRUE(extension->calls().empty());
    EXPECT_EQ(currentService(), nullptr);
}

TEST_F(XPCExtensionServiceTest, ARequestThatCannotBeWrittenFailsWrappedAfterTheConnectionWasMade) {
    const auto wrapped = wrappedByXPCServiceError(failureOf<xpcshared::NoResponse>([c = client] {
        // A typed request is encoded only after the connection is made, so its encoding error
        // comes wrapped, with one Parlex request made, a wrapper kept and no call received.
        return c->send(EchoRequest{{}, "\xC3("});
    }));
    EXPECT_TRUE(errorAs<platform::EncodingError>(wrapped));
    EXPECT_EQ(parlex->requests(), 1);
    EXPECT_NE(currentService(), nullptr);
    EXPECT_TRUE(extension->calls().empty());
    // A request the service does not know is its error, carried back in the reply.
    const auto notHandled = wrappedByXPCServiceError(failureOf<xpcshared::NoResponse>([c = client] {
        // The second send does reach the service, and no handler claims "Echo".
        return c->send(EchoRequest{{}, "hello"});
    }));
    const auto error = errorAs<platform::NSErrorValue>(notHandled);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "The request was not handled by the XPC server.");
}

TEST_F(XPCExtensionServiceTest, ParlexsErrorComesUnchangedAndQuitServiceAsksNobody) {
    // Each of the 18 operations fails with Parlex's error itself, not wrapped, and asks Parlex
    // again, so the failure is not remembered between calls.
    parlex->setFails(true);
    for (const Operation& operation : remoteOperations()) {
        SCOPED_TRACE(operation.name);
        const auto error = errorAs<xpcshared::XPCParlexError>(failureOfOperation(operation));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), xpcshared::XPCParlexError::Case::xpcServiceError);
    }
    const int asked = parlex->requests();
    EXPECT_EQ(asked, static_cast<int>(remoteOperations().size()));
    // quitService fails without asking Parlex, since no connection is held.
    const auto quit = errorAs<Error>(failureOf<void>([c = client] { return c->quitService(); }));
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->errorCase(), Error::Case::failedToCreateXPCConnection);
    EXPECT_EQ(parlex->requests(), asked);
    EXPECT_EQ(currentService(), nullptr);
}

TEST_F(XPCExtensionServiceTest, WithoutAnEndpointEveryCallWaitsForTheServiceAndTheNextCallAsksAgain) {
    // Without an endpoint, each operation fails with failedToGetServiceEndpoint and the next one
    // asks Parlex again: the count rises 1, 2 and so on up to 18.
    parlex->setEndpoint(std::nullopt);
    int asked = 0;
    for (const Operation& operation : remoteOperations()) {
        SCOPED_TRACE(operation.name);
        const auto error = errorAs<Error>(failureOfOperation(operation));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), Error::Case::failedToGetServiceEndpoint);
        EXPECT_EQ(error->localizedDescription(), "Waiting for service to connect to the parlex.");
        EXPECT_EQ(parlex->requests(), ++asked);
        EXPECT_EQ(currentService(), nullptr);
    }
    // Once the service has registered, the next call gets through.
    parlex->setEndpoint(extension->endpoint());
    // With the endpoint back, the 19th request connects.
    run<void>([c = client] { return c->openChat(); });
    EXPECT_EQ(parlex->requests(), asked + 1);
    EXPECT_EQ(extension->accepted(), 1);
}

TEST_F(XPCExtensionServiceTest, AServiceThatDiesMidCallFailsTheCallWithTheConnectionErrorAndTheNextCallAsksAgain) {
    extension->setResponder(holding(XPCServiceProtocol::getSuggestedCodeSelector, extension));
    auto pending =
        spawn<std::optional<UpdatedContent>>([c = client] { return c->getSuggestedCode(sampleEditorContent()); });
    // Waits until the service has recorded the call, so the connections are dropped while the call
    // is in flight.
    ASSERT_TRUE(eventually([&] { return extension->calls().size() == 1; }));
    extension->dropConnections();

    std::exception_ptr failure;
    try {
        await(pending);
    } catch (...) {
        failure = std::current_exception();
    }
    // The connection's error arrives as NSCocoaErrorDomain NSXPCConnectionInvalid inside
    // xpcServiceError.
    const auto connectionError = errorAs<platform::NSErrorValue>(wrappedByXPCServiceError(failure));
    ASSERT_TRUE(connectionError);
    EXPECT_EQ(connectionError->domain(), platform::NSCocoaErrorDomain);
    EXPECT_EQ(connectionError->code(), platform::xpc::NSXPCConnectionInvalid);
    EXPECT_EQ(errorAs<Error>(failure)->localizedDescription(),
              "Connection to extension service error: Couldn\u2019t communicate with a helper application.");

    // The wrapper reported the invalidation; the client let go of it, and the next call starts over.
    ASSERT_TRUE(eventually([&] { return currentService() == nullptr; }));
    // The responder is removed, so the next call gets the default answer on a new connection: 2
    // requests and 2 connections in all.
    extension->setResponder(nullptr);
    EXPECT_TRUE(
        run<std::optional<UpdatedContent>>([c = client] { return c->getSuggestedCode(sampleEditorContent()); }));
    EXPECT_EQ(parlex->requests(), 2);
    EXPECT_EQ(extension->accepted(), 2);
    EXPECT_TRUE(logEntries().empty());
}

TEST_F(XPCExtensionServiceTest, AStaleEndpointFailsTheCallWithTheConnectionError) {
    auto gone = FakeExtensionService::start();
    parlex->setEndpoint(gone->endpoint());
    // The service's destructor invalidates its listener, leaving the Parlex endpoint pointing at
    // nothing.
    gone.reset();
    const auto error = errorAs<platform::NSErrorValue>(
        wrappedByXPCServiceError(failureOf<void>([c = client] { return c->openChat(); })));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), platform::xpc::NSXPCConnectionInvalid);
}

TEST_F(XPCExtensionServiceTest, AReplyTokenDroppedUnansweredFailsWithTheConnectionErrorUnchanged) {
    // The responder claims the call but never answers it, and the token goes out of scope
    // unanswered. The client sees NSXPCConnectionReplyInvalid wrapped.
    extension->setResponder(answering(XPCServiceProtocol::getXPCServiceVersionSelector, [](ReplyToken&) {}));
    const auto error = errorAs<platform::NSErrorValue>(wrappedByXPCServiceError(
        failureOf<XPCExtensionService::Version>([c = client] { return c->getXPCServiceVersion(); })));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), platform::xpc::NSXPCConnectionReplyInvalid);
}

TEST_F(XPCExtensionServiceTest, AnErrorInTheReplyIsWrappedAndCode100BecomesACancellation) {
    struct Case {
        std::string domain;
        std::int64_t code;
        bool cancellation;
    };
    // Code -100 in either domain becomes a CancellationError. -99, -101 and 0 come through with
    // their domain, code and description intact.
    const std::vector<Case> cases = {
        {"NSCocoaErrorDomain", -100, true},
        {"dev.brennick.other", -100, true},
        {"NSCocoaErrorDomain", -99, false},
        {"dev.brennick.other", -101, false},
        {"X", 0, false},
    };
    struct Route {
        std::string_view selector;
        bool errorOnly;
        std::function<Awaitable(Client)> call;
    };
    // The first three routes reply with data and an error; the last two reply with only an error.
    const std::vector<Route> routes = {
        {XPCServiceProtocol::getSuggestedCodeSelector, false,
         [](Client c) -> Awaitable { co_await c->getSuggestedCode(sampleEditorContent()); }},
        {XPCServiceProtocol::getXcodeInspectorDataSelector, false,
         [](Client c) -> Awaitable { co_await c->getXcodeInspectorData(); }},
        {XPCServiceProtocol::sendSelector, false,
         [](Client c) -> Awaitable { co_await c->send(ExtensionServiceRequests::OpenExtensionManager{}); }},
        {XPCServiceProtocol::toggleRealtimeSuggestionSelector, true,
         [](Client c) -> Awaitable { co_await c->toggleRealtimeSuggestion(); }},
        {XPCServiceProtocol::showCodeAnnotationMenuSelector, true,
         [](Client c) -> Awaitable { co_await c->showCodeAnnotationMenu(0, 0); }},
    };
    for (const Route& route : routes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(route.selector) + " " + c.domain + " " + std::to_string(c.code));
            const platform::NSErrorValue sent(c.domain, c.code, "the reply's own error");
            // With data beside the error, the data is not read: the error decides.
            extension->setResponder(answering(route.selector, [sent, errorOnly = route.errorOnly](ReplyToken& reply) {
                // "not json" beside the error would fail to decode if it were read, so getting the
                // error back shows that the error is checked first.
                reply.reply(errorOnly ? Arguments{sent} : Arguments{Data(std::string("not json")), sent});
            }));
            const auto wrapped =
                wrappedByXPCServiceError(failureOf<void>([call = route.call, cl = client] { return call(cl); }));
            if (c.cancellation) {
                EXPECT_TRUE(errorAs<platform::CancellationError>(wrapped));
            } else {
                const auto error = errorAs<platform::NSErrorValue>(wrapped);
                ASSERT_TRUE(error);
                EXPECT_EQ(error->domain(), c.domain);
                EXPECT_EQ(error->code(), c.code);
                EXPECT_EQ(error->localizedDescription(), "the reply's own error");
            }
        }
    }
    // Failed calls leave the connection as it was.
    EXPECT_EQ(parlex->requests(), 1);
    EXPECT_EQ(extension->accepted(), 1);
}

TEST_F(XPCExtensionServiceTest, ReplyDataThatCannotBeReadFailsWithTheDecodersError) {
    extension->setResponder([](const ReceivedCall& call, ReplyToken& reply) {
        // Each well-formed JSON, and none of the type the call reads.
        std::string garbage = R"({"content":1})";
        if (call.selector == XPCServiceProtocol::sendSelector) {
            // send gets an empty object, and getXcodeInspectorData gets an empty array. Each is
            // valid JSON but not the type the call reads, so the result is a wrapped
            // DecodingError.
            garbage = "{}";
        } else if (call.selector == XPCServiceProtocol::getXcodeInspectorDataSelector) {
            garbage = "[]";
        }
        reply.reply({Data(garbage), Value()});
        return true;
    });
    const std::vector<Operation> operations = {
        {"getSuggestedCode", [](Client c) -> Awaitable { co_await c->getSuggestedCode(sampleEditorContent()); }},
        {"customCommand", [](Client c) -> Awaitable { co_await c->customCommand("x", sampleEditorContent()); }},
        {"getXcodeInspectorData", [](Client c) -> Awaitable { co_await c->getXcodeInspectorData(); }},
        {"send",
         [](Client c) -> Awaitable { co_await c->send(ExtensionServiceRequests::GetExtensionSuggestionServices{}); }},
    };
    for (const Operation& operation : operations) {
        SCOPED_TRACE(operation.name);
        EXPECT_TRUE(errorAs<platform::DecodingError>(wrappedByXPCServiceError(failureOfOperation(operation))));
    }
}

TEST_F(XPCExtensionServiceTest, AReplyWithoutDataIsAnAbsentSuggestionButAFailureWhereDataIsRequired) {
    extension->setResponder([](const ReceivedCall& call, ReplyToken& reply) {
        if (call.selector == XPCServiceProtocol::getXPCServiceVersionSelector) {
            return false;
        }
        // A reply with both slots empty: no data and no error.
        reply.reply({Value(), Value()});
        return true;
    });
    for (const SuggestionCall& suggestion : suggestionCalls()) {
        SCOPED_TRACE(suggestion.name);
        // For the nine suggestion calls, missing data means no suggestion, not a failure.
        EXPECT_FALSE(run<std::optional<UpdatedContent>>([call = suggestion.call, c = client] {
                         return call(c, sampleEditorContent());
                     }).has_value());
    }
    const std::vector<Operation> needingData = {
        {"getXcodeInspectorData", [](Client c) -> Awaitable { co_await c->getXcodeInspectorData(); }},
        {"send", [](Client c) -> Awaitable { co_await c->send(ExtensionServiceRequests::OpenExtensionManager{}); }},
    };
    for (const Operation& operation : needingData) {
        SCOPED_TRACE(operation.name);
        const auto failure = failureOfOperation(operation);
        // getXcodeInspectorData and send need data, so missing data is a NoDataError wrapped in
        // xpcServiceError.
        EXPECT_TRUE(errorAs<xpcshared::NoDataError>(wrappedByXPCServiceError(failure)));
        EXPECT_EQ(errorAs<Error>(failure)->localizedDescription(),
                  "Connection to extension service error: The operation couldn\u2019t be completed. "
                  "(XPCShared.NoDataError error 1.)");
    }
}

TEST_F(XPCExtensionServiceTest, ACallThatEndsWithoutAnyReplyFailsWithFailedToCreateXPCConnectionWrapped) {
    extension->setResponder(holding(XPCServiceProtocol::getSuggestedCodeSelector, extension));
    // Passed to spawn so the test can cancel the call while its reply is held.
    platform::Task task;
    auto pending = spawn<std::optional<UpdatedContent>>(
        [c = client] { return c->getSuggestedCode(sampleEditorContent()); }, &task);
    // Cancelled only once the service has the call, so it ends in mid-call.
    ASSERT_TRUE(eventually([&] { return extension->calls().size() == 1; }));
    task.cancel();
    std::exception_ptr failure;
    try {
        await(pending);
    } catch (...) {
        failure = std::current_exception();
    }
    const auto inner = errorAs<Error>(wrappedByXPCServiceError(failure));
    ASSERT_TRUE(inner);
    // Ending without any reply gives failedToCreateXPCConnection wrapped inside xpcServiceError.
    EXPECT_EQ(inner->errorCase(), Error::Case::failedToCreateXPCConnection);
    EXPECT_EQ(errorAs<Error>(failure)->localizedDescription(),
              "Connection to extension service error: Failed to create XPC connection.");
    // The reply that comes afterwards goes nowhere, and the connection stays in use.
    for (ReplyToken& reply : extension->takeHeld()) {
        reply.reply({Value(), Value()});
    }
    extension->setResponder(nullptr);
    // The connection is still in use: the next call succeeds with 1 connection and 1 Parlex
    // request.
    EXPECT_TRUE(
        run<std::optional<UpdatedContent>>([c = client] { return c->getSuggestedCode(sampleEditorContent()); }));
    EXPECT_EQ(extension->accepted(), 1);
    EXPECT_EQ(parlex->requests(), 1);
}

TEST_F(XPCExtensionServiceTest, PrefetchDropsEveryFailureWithoutALogLine) {
    const auto prefetch = [this] {
        run<void>([c = client] { return c->prefetchRealtimeSuggestions(sampleEditorContent()); });
    };
    parlex->setFails(true);
    // prefetch is run against a failing Parlex, a missing endpoint, a reply dropped unanswered and
    // a connection dropped mid-call. None of these throws, and none logs.
    EXPECT_NO_THROW(prefetch());
    parlex->setFails(false);
    parlex->setEndpoint(std::nullopt);
    EXPECT_NO_THROW(prefetch());
    parlex->setEndpoint(extension->endpoint());
    extension->setResponder(answering(XPCServiceProtocol::prefetchRealtimeSuggestionsSelector, [](ReplyToken&) {}));
    EXPECT_NO_THROW(prefetch());
    // The service going away in the middle of the call.
    extension->setResponder(holding(XPCServiceProtocol::prefetchRealtimeSuggestionsSelector, extension));
    auto pending = spawn<void>([c = client] { return c->prefetchRealtimeSuggestions(sampleEditorContent()); });
    // The earlier prefetches under the failing Parlex and the missing endpoint never reached the
    // service. This is therefore only its second recorded call, after the one whose reply was
    // dropped.
    ASSERT_TRUE(eventually([&] { return extension->calls().size() == 2; }));
    extension->dropConnections();
    EXPECT_NO_THROW(await(pending));
    EXPECT_TRUE(logEntries().empty());
}

TEST_F(XPCExtensionServiceTest, QuitServiceUsesOnlyAConnectionAlreadyHeld) {
    // With no connection held, quitService fails at once without asking Parlex.
    const auto neverConnected = errorAs<Error>(failureOf<void>([c = client] { return c->quitService(); }));
    ASSERT_TRUE(neverConnected);
    EXPECT_EQ(neverConnected->errorCase(), Error::Case::failedToCreateXPCConnection);
    EXPECT_EQ(parlex->requests(), 0);
    EXPECT_EQ(currentService(), nullptr);

    run<void>([c = client] { return c->openChat(); });
    // A service that quits without replying: the call ends with the connection's error.
    extension->setResponder([weak = std::weak_ptr(extension)](const ReceivedCall& call, ReplyToken& reply) {
        if (call.selector != XPCServiceProtocol::quitSelector) {
            return false;
        }
        if (auto service = weak.lock()) {
            // The reply is held rather than dropped, so the call ends through the connection's
            // invalidation and not through an unanswered token.
            service->hold(std::move(reply));
            service->dropConnections();
        }
        return true;
    });
    const auto error = errorAs<platform::NSErrorValue>(
        wrappedByXPCServiceError(failureOf<void>([c = client] { return c->quitService(); })));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), platform::xpc::NSXPCConnectionInvalid);
    // The quit used the connection openChat opened, so only one Parlex request was made.
    EXPECT_EQ(parlex->requests(), 1);
}

// --- Notifications and concurrency --------------------------------------------------------------------------------

TEST_F(XPCExtensionServiceTest, AfterEitherNotificationTheWrapperIsLetGoAndTheNextCallAsksParlexAgain) {
    const std::vector<std::pair<const char*, std::function<Awaitable(Client)>>> notifications = {
        {"interrupt", [](Client c) -> Awaitable { co_await c->connectionDidInterrupt(); }},
        {"invalidate", [](Client c) -> Awaitable { co_await c->connectionDidInvalidate(); }},
    };
    int round = 0;
    for (const auto& [name, notify] : notifications) {
        SCOPED_TRACE(name);
        ++round;
        // Each round connects afresh. Round 1 makes request 1 and round 2 makes request 2, and the
        // final openChat makes 3 requests and 3 connections.
        run<void>([c = client] { return c->openChat(); });
        ASSERT_NE(currentService(), nullptr);
        run<void>([notify = notify, c = client] { return notify(c); });
        // The notification lets the wrapper go, which shows as no current service.
        ASSERT_TRUE(eventually([&] { return currentService() == nullptr; }));
        // The connection of the wrapper let go of is torn down.
        EXPECT_TRUE(eventually([&] { return extension->ended() == round; }));
        EXPECT_EQ(parlex->requests(), round);
    }
    run<void>([c = client] { return c->openChat(); });
    EXPECT_EQ(parlex->requests(), 3);
    EXPECT_EQ(extension->accepted(), 3);
}

TEST_F(XPCExtensionServiceTest, OverlappingFirstCallsEachOpenTheirOwnConnectionAndTheLastOneIsKept) {
    // Both first calls are parked in Parlex, so neither finds a wrapper and both go on to connect.
    parlex->setHoldsRequests(true);
    // The call on the first connection is kept waiting until the second call has replaced its wrapper.
    extension->setResponder([weak = std::weak_ptr(extension)](const ReceivedCall& call, ReplyToken& reply) {
        // Calls on connection 0, the first accepted, are held; later connections get the default
        // answers.
        if (call.connection != 0) {
            return false;
        }
        weak.lock()->hold(std::move(reply));
        return true;
    });
    auto first = spawn<XPCExtensionService::Version>([c = client] { return c->getXPCServiceVersion(); });
    auto second = spawn<XPCExtensionService::Version>([c = client] { return c->getXPCServiceVersion(); });
    // Both requests wait before either is answered, so the two calls overlap.
    ASSERT_TRUE(eventually([&] { return parlex->waiting() == 2; }));

    parlex->answerWaiting(extension->endpoint());
    // Waits until the first call has reached connection 0, so currentService returns the first
    // connection's wrapper.
    ASSERT_TRUE(eventually([&] { return extension->calls().size() == 1; }));
    auto firstWrapper = currentService();
    parlex->answerWaiting(extension->endpoint());
    // The second call's version call on connection 1 is answered by default, so one future becomes
    // ready while the other stays held.
    ASSERT_TRUE(eventually([&] {
        return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
               second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    const auto lastWrapper = currentService();
    EXPECT_NE(lastWrapper, firstWrapper);
    // The test drops its own reference, so only the pending call keeps the first wrapper alive.
    firstWrapper.reset();
    EXPECT_EQ(extension->accepted(), 2);

    // The call on the replaced wrapper still completes on its own connection.
    for (ReplyToken& reply : extension->takeHeld()) {
        // The held call completes on connection 0 even though that wrapper was replaced.
        reply.reply({"1.0.0", "42"});
    }
    EXPECT_EQ(await(first), (XPCExtensionService::Version{"1.0.0", "42"}));
    EXPECT_EQ(await(second), (XPCExtensionService::Version{"1.0.0", "42"}));
    EXPECT_EQ(parlex->requests(), 2);
    // Its call done, the replaced wrapper ends and its connection with it.
    EXPECT_TRUE(eventually([&] { return extension->ended() == 1; }));

    parlex->setHoldsRequests(false);
    run<void>([c = client] { return c->openChat(); });
    // Later calls go on connection 1, the one the client kept.
    EXPECT_EQ(extension->calls().back().connection, 1);
    EXPECT_EQ(currentService(), lastWrapper);
    EXPECT_EQ(parlex->requests(), 2);
}

TEST_F(XPCExtensionServiceTest, ReleasingTheClientTearsItsConnectionDown) {
    run<void>([c = client] { return c->openChat(); });
    // Releasing the client ends its only connection.
    client.reset();
    EXPECT_TRUE(eventually([&] { return extension->ended() == 1; }));
}

// --- Errors and the interface -------------------------------------------------------------------------------------

TEST(XPCExtensionServiceErrorTest, EachCaseHasItsDescription) {
    // Each case has its fixed description. xpcServiceError prefixes "Connection to extension
    // service error: " to the wrapped error's description, also when that error is another
    // XPCExtensionServiceError.
    EXPECT_EQ(Error::failedToGetServiceEndpoint().errorDescription(), "Waiting for service to connect to the parlex.");
    EXPECT_EQ(Error::failedToCreateXPCConnection().errorDescription(), "Failed to create XPC connection.");
    const auto wrapping =
        Error::xpcServiceError(std::make_exception_ptr(platform::NSErrorValue("D", 3, "it broke \u2019")));
    EXPECT_EQ(wrapping.errorDescription(), "Connection to extension service error: it broke \u2019");
    EXPECT_EQ(wrapping.localizedDescription(), *wrapping.errorDescription());
    const auto nested = Error::xpcServiceError(std::make_exception_ptr(Error::failedToCreateXPCConnection()));
    EXPECT_EQ(nested.localizedDescription(), "Connection to extension service error: Failed to create XPC connection.");
    // A null wrapped error still makes an xpcServiceError.
    EXPECT_EQ(Error::xpcServiceError(nullptr).errorCase(), Error::Case::xpcServiceError);
    // The codes are 0 for xpcServiceError, 1 for failedToGetServiceEndpoint and 2 for
    // failedToCreateXPCConnection.
    EXPECT_EQ(wrapping.code(), 0);
    EXPECT_EQ(Error::failedToGetServiceEndpoint().code(), 1);
    EXPECT_EQ(Error::failedToCreateXPCConnection().code(), 2);
}

TEST(XPCServiceProtocolTest, DeclaresTheTwentyMethodsInOrder) {
    const std::vector<std::string> selectors = {
        "getSuggestedCodeWithEditorContent:withReply:",
        "getNextSuggestedCodeWithEditorContent:withReply:",
        "getPreviousSuggestedCodeWithEditorContent:withReply:",
        "getSuggestionAcceptedCodeWithEditorContent:withReply:",
        "getSuggestionRejectedCodeWithEditorContent:withReply:",
        "getRealtimeSuggestedCodeWithEditorContent:withReply:",
        "getPromptToCodeAcceptedCodeWithEditorContent:withReply:",
        "openChatWithReply:",
        "promptToCodeWithEditorContent:withReply:",
        "customCommandWithId:editorContent:withReply:",
        "showCodeAnnotationMenuWithLine:column:withReply:",
        "toggleRealtimeSuggestionWithReply:",
        "prefetchRealtimeSuggestionsWithEditorContent:withReply:",
        "getXPCServiceVersionWithReply:",
        "getXPCServiceAccessibilityPermissionWithReply:",
        "getXPCServiceExtensionPermissionWithReply:",
        "getXcodeInspectorDataWithReply:",
        "postNotificationWithName:withReply:",
        "sendWithEndpoint:requestBody:reply:",
        "quitWithReply:",
    };
    const auto& methods = XPCServiceProtocol::interface().methods();
    // The count is checked first, so the loop below compares the selectors index by index and a
    // method declared out of order fails at its own place.
    ASSERT_EQ(methods.size(), selectors.size());
    for (std::size_t index = 0; index < methods.size(); ++index) {
        EXPECT_EQ(methods[index].selector, selectors[index]);
    }
}

} // namespace
