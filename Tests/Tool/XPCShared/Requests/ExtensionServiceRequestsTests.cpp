/*
 * Tests how ExtensionServiceRequests dispatch: handle() takes an endpoint name, a body, a reply
 * block and a coroutine handler. A name that does not match leaves everything untouched; a
 * matching one throws XPCRequestHandlerHitError, and the reply block later receives the encoded
 * answer or an error. ReplyProbe records that single reply across threads. The file also fixes the
 * JSON forms of the fieldless types and ServiceInfo, and the texts of the two request errors.
 */
#include "XPCShared/ExtensionServiceRequests.hpp"
#include "XPCShared/NoResponse.hpp"
#include "XPCShared/XPCRequestHandlerHitError.hpp"
#include "XPCShared/XPCRequestNotHandledError.hpp"

#include "Platform/Foundation/Json.hpp"
#include "Platform/Runtime/FirstEvent.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::xpc::Data;
using xpcshared::ExtensionServiceRequests;
using xpcshared::NoResponse;
using xpcshared::XPCRequestHandlerHitError;
using OpenExtensionManager = ExtensionServiceRequests::OpenExtensionManager;
using GetExtensionSuggestionServices = ExtensionServiceRequests::GetExtensionSuggestionServices;
using ServiceInfo = GetExtensionSuggestionServices::ServiceInfo;

// What a server's reply block received, once; a second call fails the test. The reply block shares the probe's
// state, which it may still touch (unlocking) after the test has seen the reply and moved on.
class ReplyProbe {
public:
    // Exactly one of data and error is expected to be set by handle(); thread records where the
    // block ran, so a test can tell a synchronous answer from one given on the handler's task.
    struct Received {
        std::optional<Data> data;
        std::exception_ptr error;
        std::thread::id thread;
    };

    // The reply block, as a server hands it to handle(): move-only, as one that owns an XPC reply token is.
    auto reply() {
        // The unique_ptr capture makes the block move-only, so handle() is exercised with a block
        // it cannot copy. The copied shared_ptr keeps the state alive after the probe goes out of
        // scope.
        return [state = state_, owned = std::make_unique<int>(0)](std::optional<Data> data, std::exception_ptr error) {
            std::lock_guard lock(state->mutex);
            // Only the first call sets the promise; a second set_value would throw
            // std::future_error, so the test reports the extra call instead.
            if (++state->calls > 1) {
                ADD_FAILURE() << "reply called twice";
                return;
            }
            state->promise.set_value({std::move(data), std::move(error), std::this_thread::get_id()});
        };
    }
    // calls is raised before set_value under the same lock, so once this returns true the promise
    // is already set.
    bool replied() {
        std::lock_guard lock(state_->mutex);
        return state_->calls > 0;
    }
    // Five seconds only bounds a hung test. On timeout the Received is empty: no data, a null
    // error and a default thread id.
    Received wait() {
        if (future_.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "no reply within the safety net";
            return {};
        }
        return future_.get();
    }

private:
    struct State {
        std::mutex mutex;
        int calls = 0;
        std::promise<Received> promise;
    };
    // future_ is initialised from state_, so state_ must stay declared first.
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::future<Received> future_ = state_->promise.get_future();
};

Data body(std::string_view json) {
    return Data(std::string(json));
}

std::string textOf(const std::optional<Data>& data) {
    return data ? std::string(data->view()) : "<none>";
}

// NoResponse::none is written as "{}", which is what the tests expect as the reply body.
boost::asio::awaitable<NoResponse> answerNothing(OpenExtensionManager) {
    co_return NoResponse::none;
}

// Mirrors a server that tries each request type in turn. The non-matching type neither throws,
// replies nor runs its handler; the matching type throws the hit error, and its reply comes
// afterwards from the handler's task.
TEST(ExtensionServiceRequestTest, AnEndpointForAnotherTypeIsLeftAloneAndTheMatchingTypeIsHit) {
    ReplyProbe probe;
    std::atomic<int> servicesHandled{0};
    // The server tries GetExtensionSuggestionServices first: not its endpoint, so nothing happens.
    EXPECT_NO_THROW(GetExtensionSuggestionServices::handle(
        "OpenExtensionManager", body("{}"), probe.reply(),
        [&](GetExtensionSuggestionServices) -> boost::asio::awaitable<std::vector<ServiceInfo>> {
            ++servicesHandled;
            co_return std::vector<ServiceInfo>{};
        }));
    EXPECT_FALSE(probe.replied());
    // Then OpenExtensionManager: hit, and the reply follows from the handler's task.
    EXPECT_THROW(OpenExtensionManager::handle("OpenExtensionManager", body("{}"), probe.reply(), answerNothing),
                 XPCRequestHandlerHitError);
    const auto received = probe.wait();
    EXPECT_EQ(textOf(received.data), "{}");
    EXPECT_FALSE(received.error);
    EXPECT_EQ(servicesHandled.load(), 0);
}

// Case, a trailing space, a prefix, the empty name and another type's endpoint all count as no
// match.
TEST(ExtensionServiceRequestTest, EndpointsAreComparedExactly) {
    for (const char* endpoint :
         {"openExtensionManager", "OpenExtensionManager ", "OpenExtensionMana", "", "GetExtensionSuggestionServices"}) {
        SCOPED_TRACE(endpoint);
        ReplyProbe probe;
        EXPECT_NO_THROW(OpenExtensionManager::handle(endpoint, body("{}"), probe.reply(), answerNothing));
        EXPECT_FALSE(probe.replied());
    }
}

// The handler waits on a FirstEvent gate, so handle() must throw the hit error while the handler
// is still unfinished. The gate is held through a shared_ptr so that it outlives this statement
// while the coroutine waits on it.
TEST(ExtensionServiceRequestTest, TheHitIsSignalledBeforeTheHandlerHasAnswered) {
    ReplyProbe probe;
    auto [gate, open] = platform::FirstEvent<bool>::make();
    auto sharedGate = std::make_shared<platform::FirstEvent<bool>>(std::move(gate));
    EXPECT_THROW(GetExtensionSuggestionServices::handle(
                     "GetExtensionSuggestionServices", body("{}"), probe.reply(),
                     [sharedGate](GetExtensionSuggestionServices) -> boost::asio::awaitable<std::vector<ServiceInfo>> {
                         co_await sharedGate->wait();
                         co_return std::vector<ServiceInfo>{ServiceInfo("dev.a", "A"), ServiceInfo("dev.b", "B\u00e9")};
                     }),
                 XPCRequestHandlerHitError);
    // The 20 ms give the handler time to reach the gate; no reply may exist yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(probe.replied());
    // Opening the gate lets the handler return. The reply then carries the array with
    // bundleIdentifier before name, and the "é" is passed through unescaped.
    open.deliver(true);
    const auto received = probe.wait();
    EXPECT_EQ(textOf(received.data), R"([{"bundleIdentifier":"dev.a","name":"A"},{"bundleIdentifier":"dev.b","name":"B)"
                                     "\u00e9"
                                     R"("}])");
    EXPECT_FALSE(received.error);
}

// A body that is not JSON still counts as a hit, because the endpoint matched. The reply is given
// synchronously on this thread with no data and a dataCorrupted DecodingError, and the handler
// never runs.
TEST(ExtensionServiceRequestTest, ABodyThatIsNotJSONIsAnsweredAtOnceWithTheDecodersErrorAndNoHandler) {
    for (const char* json : {"", "{", "nul", "{\"a\":}", "[1,]"}) {
        SCOPED_TRACE(json);
        ReplyProbe probe;
        std::atomic<bool> handled{false};
        EXPECT_THROW(OpenExtensionManager::handle("OpenExtensionManager", body(json), probe.reply(),
                                                  [&](OpenExtensionManager) -> boost::asio::awaitable<NoResponse> {
                                                      handled = true;
                                                      co_return NoResponse::none;
                                                  }),
                     XPCRequestHandlerHitError);
        // Answered inside handle(), on the server's thread.
        ASSERT_TRUE(probe.replied());
        const auto received = probe.wait();
        EXPECT_EQ(received.thread, std::this_thread::get_id());
        EXPECT_FALSE(received.data.has_value());
        // Rethrowing is the only way to inspect the exception type held by an exception_ptr; any
        // other type fails the test.
        try {
            std::rethrow_exception(received.error);
        } catch (const platform::DecodingError& error) {
            EXPECT_EQ(error.kind(), platform::DecodingError::Kind::dataCorrupted);
        } catch (...) {
            ADD_FAILURE() << "not the decoder's error";
        }
        EXPECT_FALSE(handled.load());
    }
}

// A request without fields accepts any well-formed JSON value, including null, scalars and
// surrounding whitespace, and ignores its content.
TEST(ExtensionServiceRequestTest, AFieldlessRequestReadsFromAnyWellFormedBody) {
    for (const char* json : {"null", "[]", "{}", R"({"unexpected":[1,{"x":null}]})", "42", "\"text\"", " true "}) {
        SCOPED_TRACE(json);
        ReplyProbe probe;
        EXPECT_THROW(OpenExtensionManager::handle("OpenExtensionManager", body(json), probe.reply(), answerNothing),
                     XPCRequestHandlerHitError);
        const auto received = probe.wait();
        EXPECT_EQ(textOf(received.data), "{}");
        EXPECT_FALSE(received.error);
    }
}

// The throw happens before the handler's first suspension, yet the error reaches the reply block
// with its domain and code instead of escaping handle(), which still throws only the hit error.
// The unreachable co_return is what makes the lambda a coroutine.
TEST(ExtensionServiceRequestTest, AHandlerThatThrowsIsAnsweredWithItsError) {
    ReplyProbe probe;
    EXPECT_THROW(OpenExtensionManager::handle("OpenExtensionManager", body("{}"), probe.reply(),
                                              [](OpenExtensionManager) -> boost::asio::awaitable<NoResponse> {
                                                  throw platform::NSErrorValue("Handler", 7, "refused");
                                                  co_return NoResponse::none;
                                              }),
                 XPCRequestHandlerHitError);
    const auto received = probe.wait();
    EXPECT_FALSE(received.data.has_value());
    try {
        std::rethrow_exception(received.error);
    } catch (const platform::NSErrorValue& error) {
        EXPECT_EQ(error.domain(), "Handler");
        EXPECT_EQ(error.code(), 7);
    } catch (...) {
        ADD_FAILURE() << "not the handler's error";
    }
}

// "\xFF" is not valid UTF-8, so writing the answer fails with EncodingError; the reply carries
// that error and no data.
TEST(ExtensionServiceRequestTest, AnAnswerThatCannotBeWrittenIsAnsweredWithTheEncodersError) {
    ReplyProbe probe;
    EXPECT_THROW(GetExtensionSuggestionServices::handle(
                     "GetExtensionSuggestionServices", body("{}"), probe.reply(),
                     [](GetExtensionSuggestionServices) -> boost::asio::awaitable<std::vector<ServiceInfo>> {
                         co_return std::vector<ServiceInfo>{ServiceInfo("dev.a", "\xFF")};
                     }),
                 XPCRequestHandlerHitError);
    const auto received = probe.wait();
    EXPECT_FALSE(received.data.has_value());
    EXPECT_THROW(std::rethrow_exception(received.error), platform::EncodingError);
}

// Like the requests, NoResponse reads from any well-formed body, such as "[1,2]", but a truncated
// one throws.
TEST(ExtensionServiceRequestsJSONTest, FieldlessTypesAreWrittenAsAnEmptyObject) {
    EXPECT_EQ(platform::json::encode(OpenExtensionManager{}), "{}");
    EXPECT_EQ(platform::json::encode(GetExtensionSuggestionServices{}), "{}");
    EXPECT_EQ(platform::json::encode(NoResponse::none), "{}");
    EXPECT_EQ(platform::json::decode<NoResponse>("[1,2]"), NoResponse::none);
    EXPECT_THROW(platform::json::decode<NoResponse>("[1,"), platform::DecodingError);
    EXPECT_EQ(OpenExtensionManager::endpoint, "OpenExtensionManager");
    EXPECT_EQ(GetExtensionSuggestionServices::endpoint, "GetExtensionSuggestionServices");
}

// The response is a plain vector, so it is read through JSONCoding<Response> with decodeWith. Key
// order does not matter when reading, but writing always puts bundleIdentifier before name; an
// empty list writes "[]". A missing key or a non-text value fails.
TEST(ExtensionServiceRequestsJSONTest, ServiceInfoNeedsBothKeysAndIgnoresOthers) {
    using Response = GetExtensionSuggestionServices::ResponseBody;
    const std::string json =
        R"([{"bundleIdentifier":"dev.a","name":"A"},{"name":"B","x":1,"bundleIdentifier":"dev.b"}])";
    const auto read = platform::json::decodeWith(
        json, [](const platform::json::Value& root) { return xpcshared::JSONCoding<Response>::decode(root); });
    EXPECT_EQ(read, (Response{ServiceInfo("dev.a", "A"), ServiceInfo("dev.b", "B")}));
    EXPECT_EQ(xpcshared::encodeJSON(read),
              R"([{"bundleIdentifier":"dev.a","name":"A"},{"bundleIdentifier":"dev.b","name":"B"}])");
    EXPECT_EQ(xpcshared::encodeJSON(Response{}), "[]");
    for (const char* bad :
         {R"({"bundleIdentifier":"dev.a"})", R"({"name":"A"})", R"({"bundleIdentifier":1,"name":"A"})"}) {
        EXPECT_THROW(platform::json::decode<ServiceInfo>(bad), platform::DecodingError) << bad;
    }
}

// Both texts are fixed exactly, and errorDescription returns the same text as localizedDescription
// for both errors.
TEST(XPCRequestErrorsTest, DescriptionsAreTheAgreedTexts) {
    EXPECT_EQ(XPCRequestHandlerHitError().localizedDescription(),
              "This is not an actual error, it just indicates a request handler was hit, and no more check is needed.");
    EXPECT_EQ(XPCRequestHandlerHitError().errorDescription(), XPCRequestHandlerHitError().localizedDescription());
    EXPECT_EQ(xpcshared::XPCRequestNotHandledError().localizedDescription(),
              "The request was not handled by the XPC server.");
    EXPECT_EQ(xpcshared::XPCRequestNotHandledError().errorDescription(),
              "The request was not handled by the XPC server.");
}

} // namespace
