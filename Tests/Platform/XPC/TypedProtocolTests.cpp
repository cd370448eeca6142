// A protocol written once as typed methods: the interface it yields, calls and replies by type over a real
// connection, the exported object's dispatch, and what a value of the wrong shape does.
#include "Platform/XPC/Connection.hpp"
#include "Platform/XPC/Listener.hpp"
#include "Platform/XPC/TypedProtocol.hpp"
#include "Platform/XPC/XPCError.hpp"
#include "Tests/Platform/XPC/XPCTestSupport.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <variant>

namespace {

using namespace platform::xpc;
using namespace xpctest;

// Declares the protocol as types. Each TypedMethod pairs a selector with its argument and reply
// types. Named adds a label, std::optional marks a value that may be absent, and Nothing's last
// template argument is its note. TypedProtocol keeps the methods in the order given.
struct Sample {
    using Echo = TypedMethod<"echo:withReply:", Takes<Named<std::string, "what to echo">>, Replies<std::string>>;
    using Everything =
        TypedMethod<"everything:count:data:withReply:", Takes<bool, std::int64_t, Data, std::optional<Endpoint>>,
                    Replies<Named<std::optional<Data>, "the data">, std::optional<platform::NSErrorValue>, bool,
                            std::int64_t, std::optional<Endpoint>>>;
    using Nothing = TypedMethod<"nothingWithReply:", Takes<>, Replies<>, "never answered">;
    using Methods = TypedProtocol<Echo, Everything, Nothing>;
};

// The object that serves Sample: one overload per method, each answering through its typed reply block.
class SampleService final : public ExportedObject {
public:
    // dispatch picks the serve overload for the selector and passes the reply on to it. It returns
    // false for a selector Sample lacks, which the last dispatch test reads back.
    void handle(std::string_view selector, Arguments arguments, ReplyToken reply) override {
        dispatched = Sample::Methods::dispatch(*this, selector, std::move(arguments), std::move(reply));
    }
    // Echo answers with the text twice: "ab" becomes "abab".
    void serve(Sample::Echo, std::string text, ReplyBlock<Sample::Echo> reply) { reply(text + text); }
    void serve(Sample::Everything, bool flag, std::int64_t count, Data data, std::optional<Endpoint> endpoint,
               ReplyBlock<Sample::Everything> reply) {
        // A negative count answers with no data and an NSErrorValue whose code is the count. For
        // example, -3 gives domain "Sample" and code -3, with flag and count sent back unchanged.
        if (count < 0) {
            reply(std::nullopt, platform::NSErrorValue("Sample", count, "negative"), flag, count, std::nullopt);
        } else {
            // Otherwise data and endpoint go back as received, with the flag inverted and the
            // count plus one: true and 41 become false and 42.
            reply(data, std::nullopt, !flag, count + 1, endpoint);
        }
    }
    // The reply block is dropped without being called, which the client sees as
    // NSXPCConnectionReplyInvalid.
    void serve(Sample::Nothing, ReplyBlock<Sample::Nothing>) {}

    // Atomic because it is written in handle and read by the test's thread.
    std::atomic<bool> dispatched{false};
};

// Accepts each connection with `exported` and a SampleService.
struct Delegate : ListenerDelegate {
    explicit Delegate(Interface exported) : exported(std::move(exported)) {}
    // Every accepted connection gets the same exported interface and the same SampleService, and
    // is resumed before acceptance is returned.
    bool shouldAcceptNewConnection(const Listener&, const Connection& connection) override {
        connection.setExportedInterface(exported);
        connection.setExportedObject(service);
        connection.resume();
        return true;
    }
    Interface exported;
    std::shared_ptr<SampleService> service = std::make_shared<SampleService>();
};

class TypedProtocolTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so interface, delegate and listener exist
    // before the client is made from the listener's endpoint. The listener is resumed before the
    // client.
    TypedProtocolTest() {
        listener.setDelegate(delegate);
        listener.resume();
        client.setRemoteObjectInterface(interface);
        client.resume();
    }
    // The client is invalidated before the listener it is connected to.
    ~TypedProtocolTest() override {
        client.invalidate();
        listener.invalidate();
    }

    // Makes the typed call and waits for its reply values, or the connection's error.
    template <typename M, typename Result>
    std::variant<Result, platform::NSErrorValue> call(typename M::Arguments arguments) {
        // Either the error handler or the reply block sets this shared promise, and the result
        // becomes one of the two variant alternatives.
        auto promise = std::make_shared<std::promise<std::variant<Result, platform::NSErrorValue>>>();
        auto future = promise->get_future();
        client
            .remoteObjectProxyWithErrorHandler(
                [promise](const platform::NSErrorValue& error) { promise->set_value(error); })
            .template call<M>(std::move(arguments),
                              [promise](auto... values) { promise->set_value(Result(std::move(values)...)); });
        // After ten seconds with neither, the test fails and gets a made-up error back so it can
        // continue.
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer to " << M::selector;
            return platform::NSErrorValue("test", -1, "timed out");
        }
        return future.get();
    }

    // Declared before delegate, which copies it, and before listener and client, which depend on
    // the earlier members.
    Interface interface = Sample::Methods::interface();
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>(interface);
    Listener listener = Listener::anonymous();
    Connection client = Connection::endpoint(listener.endpoint());
};

TEST(TypedProtocolDescriptionTest, TheInterfaceHasEachMethodInOrderWithItsKindsLabelsAndNote) {
    const auto& methods = Sample::Methods::interface().methods();
    // The three methods appear in the order TypedProtocol lists them.
    ASSERT_EQ(methods.size(), 3u);
    EXPECT_EQ(methods[0].selector, "echo:withReply:");
    ASSERT_EQ(methods[0].arguments.size(), 1u);
    EXPECT_EQ(methods[0].arguments[0].kind, Kind::text);
    EXPECT_FALSE(methods[0].arguments[0].optional);
    EXPECT_EQ(methods[0].arguments[0].label, "what to echo");
    // A method declared without a note has an empty one.
    EXPECT_EQ(methods[0].note, "");

    const Method& everything = methods[1];
    const std::vector<std::pair<Kind, bool>> arguments = {
        {Kind::boolean, false}, {Kind::integer, false}, {Kind::data, false}, {Kind::endpoint, true}};
    const std::vector<std::pair<Kind, bool>> reply = {{Kind::data, true},
                                                      {Kind::error, true},
                                                      {Kind::boolean, false},
                                                      {Kind::integer, false},
                                                      {Kind::endpoint, true}};
    const auto kindsOf = [](const std::vector<Type>& types) {
        std::vector<std::pair<Kind, bool>> kinds;
        for (const Type& type : types) {
            kinds.emplace_back(type.kind, type.optional);
        }
        return kinds;
    };
    EXPECT_EQ(kindsOf(everything.arguments), arguments);
    EXPECT_EQ(kindsOf(everything.reply), reply);
    EXPECT_EQ(everything.reply[0].label, "the data");
    // Only a reply value wrapped in Named carries a label; the others have an empty one.
    EXPECT_EQ(everything.reply[1].label, "");

    EXPECT_TRUE(methods[2].arguments.empty());
    EXPECT_TRUE(methods[2].reply.empty());
    EXPECT_EQ(methods[2].note, "never answered");
    EXPECT_EQ(Sample::Methods::interface(), Sample::Methods::interface()) << "made once";
}

TEST_F(TypedProtocolTest, CallsAndRepliesTravelByTypeEitherWay) {
    using Echoed = std::tuple<std::string>;
    EXPECT_EQ(std::get<Echoed>(call<Sample::Echo, Echoed>({"ab"})), Echoed("abab"));

    using Everything = std::tuple<std::optional<Data>, std::optional<platform::NSErrorValue>, bool, std::int64_t,
                                  std::optional<Endpoint>>;
    const Listener other = Listener::anonymous();
    auto answered = std::get<Everything>(
        call<Sample::Everything, Everything>({true, 41, Data(std::string("bytes\0here", 10)), other.endpoint()}));
    ASSERT_TRUE(std::get<0>(answered));
    EXPECT_EQ(std::get<0>(answered)->view(), std::string_view("bytes\0here", 10));
    EXPECT_FALSE(std::get<1>(answered));
    EXPECT_FALSE(std::get<2>(answered));
    // Following the non-negative branch of serve, true and 41 come back as false and 42.
    EXPECT_EQ(std::get<3>(answered), 42);
    ASSERT_TRUE(std::get<4>(answered));
    EXPECT_TRUE(*std::get<4>(answered) == other.endpoint());

    // A count of -3 takes the error branch: no data, an error carrying -3, and no endpoint.
    auto failed = std::get<Everything>(call<Sample::Everything, Everything>({false, -3, Data(), std::nullopt}));
    EXPECT_FALSE(std::get<0>(failed));
    ASSERT_TRUE(std::get<1>(failed));
    EXPECT_EQ(std::get<1>(failed)->domain(), "Sample");
    EXPECT_EQ(std::get<1>(failed)->code(), -3);
    EXPECT_FALSE(std::get<4>(failed));
}

TEST_F(TypedProtocolTest, AReplyBlockDroppedUnansweredFailsTheCallWithReplyInvalid) {
    // Nothing's serve never calls its reply block, so the outcome must be the connection's error
    // and not an empty tuple.
    auto outcome = call<Sample::Nothing, std::tuple<>>({});
    ASSERT_TRUE(std::holds_alternative<platform::NSErrorValue>(outcome));
    EXPECT_EQ(std::get<platform::NSErrorValue>(outcome).code(), NSXPCConnectionReplyInvalid);
    // dispatched is true, so the call did reach serve, and the failure comes only from the dropped
    // reply.
    EXPECT_TRUE(delegate->service->dispatched.load());
}

TEST(TypedProtocolDispatchTest, ASelectorTheProtocolLacksReachesNobodyAndTheCallerHearsOfTheDroppedReply) {
    // The connection lets the call through (its interface has the method); the protocol has no overload for it.
    TemporaryRuntimeDirectory runtime;
    std::vector<Method> methods = Sample::Methods::interface().methods();
    // The wider interface adds a selector with no serve overload: the connection lets the call
    // through, but dispatch finds nothing.
    methods.push_back({"unknownWithReply:", {}, {}});
    const Interface wider(methods);
    auto delegate = std::make_shared<Delegate>(wider);
    const Listener listener = Listener::anonymous();
    listener.setDelegate(delegate);
    listener.resume();
    const Connection client = Connection::endpoint(listener.endpoint());
    client.setRemoteObjectInterface(wider);
    client.resume();

    const Outcome outcome = callAndWait(client, "unknownWithReply:", {});
    EXPECT_EQ(errorCode(outcome), NSXPCConnectionReplyInvalid);
    // dispatch returned false and the reply token was dropped unanswered, so the caller gets
    // ReplyInvalid.
    EXPECT_FALSE(delegate->service->dispatched.load());
    client.invalidate();
    listener.invalidate();
}

TEST(WireTupleTest, ValuesOfTheWrongShapeFailAsAskingAValueForAnotherKindDoes) {
    using Tuple = std::tuple<std::string, std::optional<std::int64_t>>;
    const struct {
        const char* name;
        Arguments values;
        std::string description; // empty: decodes
    } cases[] = {
        {"the declared kinds", {"a", std::int64_t{1}}, ""},
        {"absent where optional", {"a", Value()}, ""},
        {"integer for text", {std::int64_t{1}, Value()}, "Asked for a value of kind text but it is integer"},
        {"absent where required", {Value(), Value()}, "Asked for a value of kind text but it is absent"},
        {"text for an optional integer", {"a", "b"}, "Asked for a value of kind integer but it is text"},
        {"one value short", {"a"}, "Expected 2 values but there are 1"},
        {"one value more", {"a", Value(), Value()}, "Expected 2 values but there are 3"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        try {
            // decode matches Arguments to the tuple by position. A wrong count or kind throws
            // invalidMessage with the descriptions listed above.
            const Tuple decoded = WireTuple<Tuple>::decode(testCase.values);
            EXPECT_EQ(testCase.description, "");
            // Only the cases that decode reach this point, and each of them has "a" first.
            EXPECT_EQ(std::get<0>(decoded), "a");
        } catch (const XPCError& error) {
            EXPECT_EQ(error.errorCode(), XPCError::Code::invalidMessage);
            EXPECT_EQ(error.localizedDescription(), testCase.description);
        }
    }
    // Encoding writes an empty optional as absent.
    const Arguments encoded = WireTuple<Tuple>::encode(Tuple("x", std::nullopt));
    ASSERT_EQ(encoded.size(), 2u);
    EXPECT_EQ(encoded[0].text(), "x");
    EXPECT_TRUE(encoded[1].isAbsent());
}

} // namespace
