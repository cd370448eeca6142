// What a caller of the extension service client sees when something goes wrong, produced from outside with the real
// parlex and the stand-in extension service: no Parlex, no endpoint yet, payloads that cannot be written, replies
// that carry an error or no data or data that is not JSON, a service that dies in the middle of a call, a call that
// ends without a reply, and first calls that overlap.
#include "ExtensionServiceEndToEndTest.hpp"

#include "Platform/Foundation/DecodingError.hpp"
#include "Platform/Foundation/EncodingError.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/XPC/XPCError.hpp"
#include "XPCShared/ExtensionServiceRequests.hpp"
#include "XPCShared/NoDataError.hpp"
#include "XPCShared/XPCExtensionServiceError.hpp"
#include "XPCShared/XPCParlexError.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace xpcshared::endtoend {
namespace {

using Error = XPCExtensionServiceError;
using Awaitable = boost::asio::awaitable<void>;

// A request whose JSON cannot be written when its text is not UTF-8.
struct TextRequest : ExtensionServiceRequest<TextRequest> {
    using ResponseBody = NoResponse;
    static constexpr std::string_view endpoint = "Text";
    std::string text;
    // Only encoding is exercised, so decoding ignores the JSON and gives an empty request.
    static TextRequest decode(const platform::json::Value&) { return {}; }
    // Writes the object {"text": ...}; when text holds bytes that are not valid UTF-8 the writer
    // fails, which the encoding test expects to surface as an EncodingError.
    void encode(platform::json::Writer& writer) const { writer.beginObject().key("text").string(text).endObject(); }
};

std::string marker(std::string_view behaviour) {
    return "stand-in:" + std::string(behaviour);
}

// Checks the shape of a failure after the service process is gone: an XPCExtensionServiceError
// whose inner error is the Cocoa NSXPCConnectionInvalid error.
void expectConnectionWentAway(const std::exception_ptr& failure) {
    const auto connectionError = errorAs<platform::NSErrorValue>(wrappedByXPCServiceError(failure));
    ASSERT_TRUE(connectionError);
    EXPECT_EQ(connectionError->domain(), platform::NSCocoaErrorDomain);
    EXPECT_EQ(connectionError->code(), platform::xpc::NSXPCConnectionInvalid);
    // The outer description is the fixed prefix followed by the inner error's own description.
    EXPECT_EQ(errorAs<Error>(failure)->localizedDescription(),
              "Connection to extension service error: Couldn\u2019t communicate with a helper application.");
}

// The fixture, and telling the stand-in how to answer the calls that carry no editor content.
class XPCExtensionServiceFailureTest : public ExtensionServiceEndToEndTest {
protected:
    void post(std::string name) {
        run([c = client, name = std::move(name)] { return c->postNotification(name); });
    }
};

// Parlex is never started, so every call that needs an endpoint fails at the Parlex client, except
// prefetch, which gives up the failure and returns normally.
TEST_F(XPCExtensionServiceFailureTest, WithoutParlexCallsFailWithTheParlexClientsErrorAndPrefetchReturns) {
    const auto unreachable =
        errorAs<XPCParlexError>(failureOf([c = client] { return c->getSuggestedCode(sampleEditorContent()); }));
    ASSERT_TRUE(unreachable);
    EXPECT_EQ(unreachable->errorCase(), XPCParlexError::Case::xpcServiceError);
    EXPECT_TRUE(errorAs<XPCParlexError>(failureOf([c = client] { return c->launchIfNeeded(); })));
    run([c = client] { return c->prefetchRealtimeSuggestions(sampleEditorContent()); });
    // Three requests: one each for getSuggestedCode, launchIfNeeded and
    // prefetchRealtimeSuggestions, so even the prefetch asked Parlex.
    const int asked = parlex->requests();
    EXPECT_EQ(asked, 3);

    // quitService only uses a connection already held; with none it fails with
    // failedToCreateXPCConnection and leaves the request count unchanged.
    const auto noConnection = errorAs<Error>(failureOf([c = client] { return c->quitService(); }));
    ASSERT_TRUE(noConnection);
    EXPECT_EQ(noConnection->errorCase(), Error::Case::failedToCreateXPCConnection);
    EXPECT_EQ(parlex->requests(), asked) << "quitService asks nobody";
    // No call started the application, since Parlex was never reached.
    EXPECT_TRUE(world.applicationProcesses().empty());
}

TEST_F(XPCExtensionServiceFailureTest, UntilTheServiceHasRegisteredEveryCallFailsWithoutAnEndpointAndAsksAgain) {
    world.startParlex();
    // Adopted by Parlex at the first request, which clears the endpoint; it registers only when told.
    const int standIn = world.startApplication({"--register-on-signal"});

    // Parlex answers but has no endpoint yet, so the call fails with failedToGetServiceEndpoint
    // and its waiting message rather than with a Parlex error.
    const auto waiting = errorAs<Error>(failureOf([c = client] { return c->getSuggestedCode(sampleEditorContent()); }));
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->errorCase(), Error::Case::failedToGetServiceEndpoint);
    EXPECT_EQ(waiting->localizedDescription(), "Waiting for service to connect to the parlex.");
    EXPECT_EQ(errorAs<Error>(failureOf([c = client] { return c->getXcodeInspectorData(); }))->errorCase(),
              Error::Case::failedToGetServiceEndpoint);
    // launchIfNeeded reports the missing endpoint as false instead of throwing.
    EXPECT_FALSE(run([c = client] { return c->launchIfNeeded(); }));
    run([c = client] { return c->prefetchRealtimeSuggestions(sampleEditorContent()); });
    // Four requests: getSuggestedCode, getXcodeInspectorData, launchIfNeeded and the prefetch;
    // nothing from a failed call was kept.
    EXPECT_EQ(parlex->requests(), 4) << "each call asked Parlex again";
    // quitService does not ask Parlex, so the count stays at four.
    EXPECT_EQ(errorAs<Error>(failureOf([c = client] { return c->quitService(); }))->errorCase(),
              Error::Case::failedToCreateXPCConnection);
    EXPECT_EQ(parlex->requests(), 4);

    ASSERT_EQ(::kill(standIn, SIGUSR1), 0);
    EXPECT_EQ(connect(client), standIn);
    // Exactly one accepted connection shows that none of the failed calls before registration
    // opened one.
    EXPECT_EQ(standInLogCount(standIn, "Accepted connection."), 1);
}

// Content that cannot be encoded fails before Parlex is asked; once a connection exists, the
// failure is instead wrapped in the service error.
TEST_F(XPCExtensionServiceFailureTest, PayloadsThatCannotBeWrittenFailWithTheEncodersError) {
    world.startParlex();
    EditorContent unwritable = sampleEditorContent();
    // A lone 0xff byte never appears in valid UTF-8, so encoding the editor content must fail.
    unwritable.content = "\xff";
    EXPECT_TRUE(errorAs<platform::EncodingError>(
        failureOf([c = client, unwritable] { return c->getSuggestedCode(unwritable); })));
    EXPECT_EQ(parlex->requests(), 0) << "nothing asked, nothing sent";
    run([c = client, unwritable] { return c->prefetchRealtimeSuggestions(unwritable); });
    EXPECT_EQ(parlex->requests(), 0);

    // Connecting first means the next failure comes from writing the request on an open
    // connection.
    const int standIn = connect(client);
    EXPECT_TRUE(errorAs<platform::EncodingError>(wrappedByXPCServiceError(failureOf([c = client] {
        return c->send(TextRequest{{}, "\xff"});
    }))))
        << "a request is written once the connection is there, and its failure is wrapped";
    // openChat is sent after the failed request; waiting for its log entry makes sure the loop
    // below reads a log that already covers that point.
    run([c = client] { return c->openChat(); });
    standInLogCount(standIn, "Received openChatWithReply:");
    for (const auto& message : standInLog(standIn)) {
        EXPECT_FALSE(message.starts_with("Received sendWithEndpoint")) << message;
    }
}

// How one kind of reply reaches the caller.
enum class Seen { replyError, cancellation, absentResult, noDataError, decoderError };

struct ReplyCase {
    const char* name;
    std::string_view behaviour;
    // In the call's editor content; otherwise the stand-in is told by a notification before the call.
    bool marked;
    // A plain function pointer to one of the coroutines below, each returning whether a result
    // came back.
    boost::asio::awaitable<bool> (*call)(Client, EditorContent);
    // Chooses which check runs after the call; absentResult expects no exception and an empty
    // result.
    Seen seen;
};

// The calls of the table, each telling whether a result came back. (Plain coroutines, not lambdas: a capturing
// coroutine lambda would have to outlive its call.)
boost::asio::awaitable<bool> suggestion(Client c, EditorContent e) {
    // The reply's optional result is what tells absentResult apart from a real suggestion.
    const auto result = co_await c->getSuggestedCode(std::move(e));
    co_return result.has_value();
}
boost::asio::awaitable<bool> command(Client c, EditorContent e) {
    // The command name "c" is arbitrary; only the marker in the editor content steers the reply.
    const auto result = co_await c->customCommand("c", std::move(e));
    co_return result.has_value();
}
// These calls return no optional, so reaching co_return means no failure; the editor content is
// ignored.
boost::asio::awaitable<bool> inspectorData(Client c, EditorContent) {
    co_await c->getXcodeInspectorData();
    co_return true;
}
boost::asio::awaitable<bool> services(Client c, EditorContent) {
    co_await c->send(ExtensionServiceRequests::GetExtensionSuggestionServices());
    co_return true;
}
boost::asio::awaitable<bool> openChat(Client c, EditorContent) {
    co_await c->openChat();
    co_return true;
}
boost::asio::awaitable<bool> annotationMenu(Client c, EditorContent) {
    co_await c->showCodeAnnotationMenu(1, 2);
    co_return true;
}

TEST_F(XPCExtensionServiceFailureTest, EachKindOfReplyReachesTheCallerAsTheFailureTableSays) {
    const std::vector<ReplyCase> cases{
        {"suggestion with an error", "error", true, suggestion, Seen::replyError},
        {"custom command with code -100", "cancelled", true, command, Seen::cancellation},
        {"suggestion without data", "no-data", true, suggestion, Seen::absentResult},
        {"suggestion with data that is not JSON", "bad-data", true, suggestion, Seen::decoderError},
        {"open chat with an error", "error", false, openChat, Seen::replyError},
        {"code annotation menu with code -100", "cancelled", false, annotationMenu, Seen::cancellation},
        {"inspector data with an error", "error", false, inspectorData, Seen::replyError},
        {"inspector data without data", "no-data", false, inspectorData, Seen::noDataError},
        {"inspector data that is not JSON", "bad-data", false, inspectorData, Seen::decoderError},
        {"typed request with code -100", "cancelled", false, services, Seen::cancellation},
        {"typed request without data", "no-data", false, services, Seen::noDataError},
        {"typed request with data that is not JSON", "bad-data", false, services, Seen::decoderError},
    };
    world.startParlex();
    connect(client);
    // Taken once before the loop, so the final check proves that no case made the client drop its
    // connection and ask Parlex again.
    const int asked = parlex->requests();
    for (const auto& replyCase : cases) {
        SCOPED_TRACE(replyCase.name);
        if (!replyCase.marked) {
            post(marker(replyCase.behaviour));
        }
        const EditorContent editorContent = sampleEditorContent(replyCase.marked ? marker(replyCase.behaviour) : "");
        std::optional<bool> present;
        std::exception_ptr failure;
        // The failure is caught so the switch can examine it; when nothing is thrown, failure
        // stays null and present holds the result.
        try {
            present = run([&replyCase, c = client, editorContent] { return replyCase.call(c, editorContent); });
        } catch (...) {
            failure = std::current_exception();
        }
        if (!replyCase.marked) {
            post(marker("normal"));
        }

        // A suggestion without data yields an empty result, while inspector data and typed
        // requests without data fail with NoDataError.
        if (replyCase.seen == Seen::absentResult) {
            EXPECT_EQ(present, false);
            continue;
        }
        // Every other kind arrives wrapped in the service error; wrapped is the error inside it.
        const std::exception_ptr wrapped = wrappedByXPCServiceError(failure);
        switch (replyCase.seen) {
        case Seen::replyError: {
            const auto error = errorAs<platform::NSErrorValue>(wrapped);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain(), "StandInExtensionService");
            EXPECT_EQ(error->code(), 1);
            EXPECT_EQ(errorAs<Error>(failure)->localizedDescription(),
                      "Connection to extension service error: The stand-in extension service was asked to fail.");
            break;
        }
        case Seen::cancellation:
            EXPECT_TRUE(errorAs<platform::CancellationError>(wrapped));
            break;
        case Seen::noDataError:
            EXPECT_TRUE(errorAs<NoDataError>(wrapped));
            break;
        case Seen::decoderError:
            EXPECT_TRUE(errorAs<platform::DecodingError>(wrapped));
            break;
        // Handled before the switch; listed so every enumerator has a case.
        case Seen::absentResult:
            break;
        }
    }
    EXPECT_EQ(parlex->requests(), asked) << "no failure let go of the connection";
    // The same connection still serves an ordinary suggestion after all twelve failures.
    EXPECT_TRUE(run([c = client] { return c->getSuggestedCode(sampleEditorContent()); }));
}

// Results are discarded; only whether the awaited call throws matters.
Awaitable callUntilTheServiceDies(Client c, EditorContent e, bool prefetch) {
    if (prefetch) {
        co_await c->prefetchRealtimeSuggestions(std::move(e));
    } else {
        co_await c->getSuggestedCode(std::move(e));
    }
}

struct DeathCase {
    const char* name;
    std::string_view behaviour;
    bool prefetch; // the call is a prefetch, which drops the failure
};

TEST_F(XPCExtensionServiceFailureTest, AServiceThatDiesMidCallFailsTheCallAndTheNextCallsReachANewInstance) {
    const std::vector<DeathCase> cases{
        {"exits", "exit", false},
        {"crashes", "crash", false},
        {"hangs and is killed", "hang", false},
        {"crashes in a prefetch", "crash", true},
    };
    world.startParlex();
    // Replaced at the end of each round, since every death leaves a new process for the next case.
    int standIn = connect(client);
    for (const auto& death : cases) {
        SCOPED_TRACE(death.name);
        const EditorContent editorContent = sampleEditorContent(marker(death.behaviour));
        // Started as a task rather than run, so the test can act on the process while the call is
        // still waiting.
        auto [task, outcome] =
            platform::test::startTask(platform::globalExecutor(), [c = client, editorContent, p = death.prefetch] {
                return callUntilTheServiceDies(c, editorContent, p);
            });
        if (death.behaviour == "hang") {
            standInLogCount(standIn, "Received getSuggestedCodeWithEditorContent:withReply:");
            ASSERT_EQ(::kill(standIn, SIGKILL), 0);
        }
        // A prefetch gives up the failure, so its outcome must be ready within the safety net and
        // hold no exception.
        if (death.prefetch) {
            ASSERT_TRUE(platform::test::isReady(outcome, safetyNet));
            EXPECT_NO_THROW(outcome.get());
        } else {
            expectConnectionWentAway(failureOfStarted(outcome));
        }
        EXPECT_TRUE(eventually([&] { return world.applicationProcesses().empty(); }));
        if (death.behaviour == "exit") {
            EXPECT_EQ(standInLogCount(standIn, "Extension service exiting in the middle of a call."), 1);
        }

        // Waiting until the client has let go of the dead connection makes connect ask Parlex,
        // which starts a new process with a different id.
        ASSERT_TRUE(eventually([&] { return holdsNoConnection(client); }));
        const int asked = parlex->requests();
        const int next = connect(client);
        EXPECT_NE(next, standIn);
        EXPECT_GT(parlex->requests(), asked) << "the next call asked Parlex again";
        standIn = next;
    }
}

TEST_F(XPCExtensionServiceFailureTest, ACallThatEndsWithoutAnyReplyFailsWithFailedToCreateXPCConnectionWrapped) {
    world.startParlex();
    const int standIn = connect(client);
    auto [task, outcome] = platform::test::startTask(
        platform::globalExecutor(), [c = client] { return c->getSuggestedCode(sampleEditorContent(marker("hang"))); });
    standInLogCount(standIn, "Received getSuggestedCodeWithEditorContent:withReply:");
    task.cancel();

    // The failure nests one XPCExtensionServiceError inside another; the inner one carries
    // failedToCreateXPCConnection, and the outer description adds the prefix.
    const std::exception_ptr failure = failureOfStarted(outcome);
    const auto inner = errorAs<Error>(wrappedByXPCServiceError(failure));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->errorCase(), Error::Case::failedToCreateXPCConnection);
    EXPECT_EQ(errorAs<Error>(failure)->localizedDescription(),
              "Connection to extension service error: Failed to create XPC connection.");

    // Cancelling the call did not drop the connection: the next call asks no Parlex, reaches the
    // same process and is accepted on the one connection.
    const int asked = parlex->requests();
    EXPECT_TRUE(run([c = client] { return c->getSuggestedCode(sampleEditorContent()); }));
    EXPECT_EQ(parlex->requests(), asked) << "the connection stays in use";
    EXPECT_EQ(standInLogCount(standIn, "Received getSuggestedCodeWithEditorContent:withReply:", 2), 2);
    EXPECT_EQ(standInLogCount(standIn, "Accepted connection."), 1);
}

TEST_F(XPCExtensionServiceFailureTest, OverlappingFirstCallsEachOpenTheirOwnConnectionAndTheLastOneIsKept) {
    world.startParlex();
    const Client earlier = XPCExtensionService::make(logger, std::make_shared<ObservedParlex>(logger, world.base()));
    const int standIn = connect(earlier);

    // Both calls start before either holds a connection, and each is checked to have asked Parlex
    // and got its own answer.
    parlex->holdNextAnswers(2);
    auto [firstTask, first] = platform::test::startTask(
        platform::globalExecutor(), [c = client] { return c->getSuggestedCode(sampleEditorContent()); });
    auto [secondTask, second] = platform::test::startTask(
        platform::globalExecutor(), [c = client] { return c->getNextSuggestedCode(sampleEditorContent()); });
    ASSERT_TRUE(platform::test::isReady(first, safetyNet) && platform::test::isReady(second, safetyNet));
    EXPECT_EQ(first.get(), expectedSuggestion("getSuggestedCode"));
    EXPECT_EQ(second.get(), expectedSuggestion("getNextSuggestedCode"));
    EXPECT_EQ(parlex->requests(), 2) << "both found no connection and asked Parlex";

    // A later call makes no new request, so the client kept one of the two connections.
    EXPECT_EQ(run([c = client] { return c->getXPCServiceVersion(); }).version, "0.1.0");
    EXPECT_EQ(parlex->requests(), 2) << "a later call uses the connection kept";
    EXPECT_EQ(standInLogCount(standIn, "Received getXPCServiceVersionWithReply:", 2), 2);
    EXPECT_EQ(standInLogCount(standIn, "Accepted connection.", 3), 3) << "one for the earlier client, two for this one";
    // One of this client's two connections ended once its call was answered, leaving one kept
    // connection.
    EXPECT_EQ(standInLogCount(standIn, "Connection ended."), 1) << "the connection not kept ended after its call";
}

} // namespace
} // namespace xpcshared::endtoend
