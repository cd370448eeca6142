/*
 * Checks the message codec against exact byte layouts and through round trips. Frames are built
 * with MessageCodec and flattened by the test support. Each is then turned back into an
 * IncomingFrame that owns a copy of the bytes after the 4-byte length, which is the form decode
 * reads. Hand-written byte sequences pin the wire format, show that key order does not matter and
 * that unknown keys are skipped, and list malformed inputs that must fail with invalidMessage.
 * Later tests cover endpoint descriptors carried beside a frame, large byte strings decoded as
 * views, and OutgoingFrame segments that let a write resume at any byte.
 */
#include "Platform/XPC/MessageCodec.hpp"
#include "Platform/XPC/SocketCalls.hpp"
#include "Platform/XPC/XPCError.hpp"
#include "Tests/Platform/XPC/XPCTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {

using namespace platform::xpc;
using xpctest::flatten;

// Narrows each int to one byte, so hex values and character literals can be mixed in a single
// list.
std::vector<std::uint8_t> bytesOf(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (int value : values) {
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

void appendText(std::vector<std::uint8_t>& bytes, std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// The frame as the peer would receive it: the bytes after the length, in storage of their own.
IncomingFrame incoming(const std::vector<std::uint8_t>& frameBytes,
                       std::vector<platform::FileHandle> descriptors = {}) {
    // The copy skips the 4-byte length prefix, so callers must pass a whole frame. The shared_ptr
    // becomes the frame's owner and keeps alive the bytes that decode may point into.
    auto storage = std::make_shared<std::vector<std::uint8_t>>(frameBytes.begin() + 4, frameBytes.end());
    IncomingFrame frame;
    frame.bytes = storage->data();
    frame.size = storage->size();
    frame.storageSize = storage->size();
    frame.owner = storage;
    frame.descriptors = std::move(descriptors);
    return frame;
}

IncomingFrame incomingMessage(const std::vector<std::uint8_t>& message) {
    // Prepends four placeholder bytes only so that incoming() has a prefix to strip; their value
    // is never read.
    std::vector<std::uint8_t> frame(4, 0);
    frame.insert(frame.end(), message.begin(), message.end());
    return incoming(frame);
}

// Compares the kinds first, then only the accessor valid for that kind; two errors match when
// domain, code and description all match.
bool sameValue(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) {
        return false;
    }
    switch (a.kind()) {
    case Kind::absent:
        return true;
    case Kind::boolean:
        return a.boolean() == b.boolean();
    case Kind::integer:
        return a.integer() == b.integer();
    case Kind::text:
        return a.text() == b.text();
    case Kind::data:
        return a.data() == b.data();
    case Kind::endpoint:
        return a.endpoint() == b.endpoint();
    case Kind::error:
        return a.error().domain() == b.error().domain() && a.error().code() == b.error().code() &&
               a.error().localizedDescription() == b.error().localizedDescription();
    }
    return false;
}

TEST(MessageCodecTest, CallIsEncodedExactlyAsTheWireFormatSays) {
    // {"t":"call","id":1,"sel":"quitWithReply:","args":[]} after a 4-byte little-endian length.
    std::vector<std::uint8_t> expected = bytesOf({37, 0, 0, 0, 0xa4, 0x61});
    appendText(expected, "t");
    expected.push_back(0x64);
    appendText(expected, "call");
    expected.push_back(0x62);
    appendText(expected, "id");
    expected.push_back(0x01);
    expected.push_back(0x63);
    appendText(expected, "sel");
    expected.push_back(0x6e);
    appendText(expected, "quitWithReply:");
    expected.push_back(0x64);
    appendText(expected, "args");
    expected.push_back(0x80);
    EXPECT_EQ(flatten(MessageCodec::call(1, "quitWithReply:", {})), expected);
}

TEST(MessageCodecTest, FailureCarriesTheErrorMapAndTheDescriptionWithItsApostrophe) {
    // The right single quotation mark takes three bytes in UTF-8, making the description 49 bytes
    // long; that length is pushed below as a single byte, which holds only while it stays under
    // 256.
    const std::string description = "Couldn\u2019t communicate with a helper application.";
    std::vector<std::uint8_t> expected = bytesOf({0xa3, 0x61});
    appendText(expected, "t");
    expected.push_back(0x64);
    appendText(expected, "fail");
    expected.push_back(0x62);
    appendText(expected, "id");
    expected.push_back(0x02);
    expected.push_back(0x65);
    appendText(expected, "error");
    expected.push_back(0xa3);
    expected.push_back(0x66);
    appendText(expected, "domain");
    expected.push_back(0x72);
    appendText(expected, "NSCocoaErrorDomain");
    expected.push_back(0x64);
    appendText(expected, "code");
    for (int byte : {0x19, 0x10, 0x05}) { // 4101
        expected.push_back(static_cast<std::uint8_t>(byte));
    }
    expected.push_back(0x6b);
    appendText(expected, "description");
    expected.push_back(0x78);
    expected.push_back(static_cast<std::uint8_t>(description.size()));
    appendText(expected, description);

    const auto frame = flatten(MessageCodec::fail(2, connectionError(NSXPCConnectionReplyInvalid)));
    // Only the bytes after the length prefix are compared, because the expected layout starts at
    // the map header.
    EXPECT_EQ(std::vector<std::uint8_t>(frame.begin() + 4, frame.end()), expected);

    auto decoded = incoming(frame);
    // Decoding the same frame checks that the error map survives the trip back, multi-byte
    // apostrophe included.
    const Message message = MessageCodec::decode(decoded);
    EXPECT_EQ(message.type, Message::Type::fail);
    EXPECT_EQ(message.id, 2);
    ASSERT_TRUE(message.error);
    EXPECT_EQ(message.error->domain(), "NSCocoaErrorDomain");
    EXPECT_EQ(message.error->code(), 4101);
    EXPECT_EQ(message.error->localizedDescription(), description);
}

TEST(MessageCodecTest, EveryKindOfValueSurvivesTheRoundTrip) {
    constexpr auto minimum = std::numeric_limits<std::int64_t>::min();
    constexpr auto maximum = std::numeric_limits<std::int64_t>::max();
    // The integers sit on both sides of each point where the encoded integer grows (inline, then
    // one, two, four and eight bytes), for both signs, plus both int64 extremes. The data cases
    // are empty, contain embedded zero bytes, or reach the splice threshold.
    const std::vector<Value> values = {
        Value(),
        Value(false),
        Value(true),
        Value(0),
        Value(23),
        Value(24),
        Value(255),
        Value(256),
        Value(65535),
        Value(65536),
        Value(std::int64_t{4294967295}),
        Value(std::int64_t{4294967296}),
        Value(maximum),
        Value(-1),
        Value(-24),
        Value(-25),
        Value(-256),
        Value(-257),
        Value(minimum),
        Value(""),
        Value("h\u00e9llo \u2019 \U0001F600"),
        Value(Data(std::string())),
        Value(Data(std::string("\0\1\2", 3))),
        Value(Data(std::string(OutgoingFrame::spliceThreshold, 'q'))), // written from its own storage
        Value(platform::NSErrorValue("SomeDomain", -100, "what went wrong")),
    };
    for (const Value& value : values) {
        SCOPED_TRACE(std::string(kindName(value.kind())));
        // Each value is followed by Value(7), so if the decoder misreads the length of the first
        // argument, the second comes out wrong.
        auto frame = incoming(flatten(MessageCodec::reply(9, {value, Value(7)})));
        const Message message = MessageCodec::decode(frame);
        EXPECT_EQ(message.type, Message::Type::reply);
        EXPECT_EQ(message.id, 9);
        ASSERT_EQ(message.arguments.size(), 2u);
        EXPECT_TRUE(sameValue(message.arguments[0], value));
        EXPECT_TRUE(sameValue(message.arguments[1], Value(7)));
    }
}

TEST(MessageCodecTest, CallsKeepTheirSelectorAndIdsCoverTheWholeRange) {
    // The ids include zero, the int64 maximum and a negative value, so both signs and the widest
    // positive encoding are covered.
    for (std::int64_t id :
         {std::int64_t{0}, std::int64_t{1}, std::numeric_limits<std::int64_t>::max(), std::int64_t{-5}}) {
        auto frame = incoming(flatten(MessageCodec::call(id, "updateServiceEndpointWithEndpoint:withReply:", {})));
        const Message message = MessageCodec::decode(frame);
        EXPECT_EQ(message.type, Message::Type::call);
        EXPECT_EQ(message.id, id);
        EXPECT_EQ(message.selector, "updateServiceEndpointWithEndpoint:withReply:");
        EXPECT_TRUE(message.arguments.empty());
    }
}

TEST(MessageCodecTest, KeysMayComeInAnyOrderAndUnknownOnesAreIgnored) {
    // {"args":[5],"x":{"y":[1,2]},"id":3,"t":"reply"}
    std::vector<std::uint8_t> message = bytesOf({0xa4, 0x64});
    appendText(message, "args");
    for (int byte : {0x81, 0x05, 0x61}) {
        message.push_back(static_cast<std::uint8_t>(byte));
    }
    appendText(message, "x");
    for (int byte : {0xa1, 0x61, int{'y'}, 0x82, 0x01, 0x02, 0x62}) {
        message.push_back(static_cast<std::uint8_t>(byte));
    }
    appendText(message, "id");
    message.push_back(0x03);
    message.push_back(0x61);
    appendText(message, "t");
    message.push_back(0x65);
    appendText(message, "reply");
    auto frame = incomingMessage(message);
    const Message decoded = MessageCodec::decode(frame);
    EXPECT_EQ(decoded.type, Message::Type::reply);
    EXPECT_EQ(decoded.id, 3);
    ASSERT_EQ(decoded.arguments.size(), 1u);
    EXPECT_EQ(decoded.arguments[0].integer(), 5);
}

TEST(MessageCodecTest, MalformedMessagesAreRefused) {
    // A valid reply to start from: {"t":"reply","id":1,"args":[]}
    auto reply = [](std::vector<std::uint8_t> argumentsItem) {
        // Returns a reply whose bytes end right after the args key, so each case supplies only the
        // argument value that makes the message malformed.
        std::vector<std::uint8_t> message =
            bytesOf({0xa3, 0x61, 't', 0x65, 'r', 'e', 'p', 'l', 'y', 0x62, 'i', 'd', 0x01, 0x64, 'a', 'r', 'g', 's'});
        message.insert(message.end(), argumentsItem.begin(), argumentsItem.end());
        return message;
    };
    const struct {
        const char* what;
        std::vector<std::uint8_t> message;
    } cases[] = {
        {"empty", {}},
        {"not a map", bytesOf({0x80})},
        {"truncated map", bytesOf({0xa3, 0x61, 't'})},
        {"unknown type", bytesOf({0xa2, 0x61, 't', 0x64, 'p', 'i', 'n', 'g', 0x62, 'i', 'd', 0x01})},
        {"no id", bytesOf({0xa2, 0x61, 't', 0x65, 'r', 'e', 'p', 'l', 'y', 0x64, 'a', 'r', 'g', 's', 0x80})},
        {"call without selector", bytesOf({0xa3, 0x61, 't', 0x64, 'c', 'a', 'l', 'l', 0x62, 'i', 'd', 0x01, 0x64, 'a',
                                      'r', 'g', 's', 0x80})},
        {"reply without arguments", bytesOf({0xa2, 0x61, 't', 0x65, 'r', 'e', 'p', 'l', 'y', 0x62, 'i', 'd', 0x01})},
        {"failure without error", bytesOf({0xa2, 0x61, 't', 0x64, 'f', 'a', 'i', 'l', 0x62, 'i', 'd', 0x01})},
        {"repeated key", bytesOf({0xa4, 0x61, 't', 0x65, 'r', 'e', 'p', 'l', 'y', 0x62, 'i', 'd', 0x01, 0x62, 'i', 'd',
                             0x02, 0x64, 'a', 'r', 'g', 's', 0x80})},
        {"bytes after the message", [&] { auto m = reply(bytesOf({0x80})); m.push_back(0x00); return m; }()},
        {"float", reply(bytesOf({0x81, 0xfb, 0, 0, 0, 0, 0, 0, 0, 0}))},
        {"half float", reply(bytesOf({0x81, 0xf9, 0, 0}))},
        {"tag", reply(bytesOf({0x81, 0xc0, 0x01}))},
        {"indefinite array", reply(bytesOf({0x9f, 0xff}))},
        {"undefined", reply(bytesOf({0x81, 0xf7}))},
        {"reserved additional info", reply(bytesOf({0x81, 0x1c}))},
        {"invalid UTF-8", reply(bytesOf({0x81, 0x62, 0xc3, 0x28}))},
        {"overlong UTF-8", reply(bytesOf({0x81, 0x62, 0xc0, 0x80}))},
        {"UTF-16 surrogate", reply(bytesOf({0x81, 0x63, 0xed, 0xa0, 0x80}))},
        {"integer beyond int64", reply(bytesOf({0x81, 0x1b, 0x80, 0, 0, 0, 0, 0, 0, 0}))},
        {"negative beyond int64", reply(bytesOf({0x81, 0x3b, 0x80, 0, 0, 0, 0, 0, 0, 0}))},
        {"array longer than the frame", reply(bytesOf({0x9b, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}))},
        {"byte string longer than the frame", reply(bytesOf({0x81, 0x5a, 0x00, 0x10, 0x00, 0x00, 0x01}))},
        {"arguments not an array", reply(bytesOf({0xa0}))},
        {"nested array as a value", reply(bytesOf({0x81, 0x80}))},
        {"map value of an unknown kind", reply(bytesOf({0x81, 0xa1, 0x61, 'x', 0x01}))},
        {"map value with two keys", reply(bytesOf({0x81, 0xa2, 0x61, 'x', 0x01, 0x61, 'y', 0x01}))},
        {"endpoint without descriptor", reply(bytesOf({0x81, 0xa1, 0x68, 'e', 'n', 'd', 'p', 'o', 'i', 'n', 't', 0x00}))},
        {"negative endpoint index", reply(bytesOf({0x81, 0xa1, 0x68, 'e', 'n', 'd', 'p', 'o', 'i', 'n', 't', 0x20}))},
        {"error without code", reply(bytesOf({0x81, 0xa1, 0x65, 'e', 'r', 'r', 'o', 'r', 0xa2, 0x66, 'd', 'o', 'm', 'a',
                                   'i', 'n', 0x61, 'd', 0x6b, 'd', 'e', 's', 'c', 'r', 'i', 'p', 't', 'i', 'o', 'n',
                                   0x61, 'x'}))},
        {"deeply nested unknown key", [] {
             // Forty one-item arrays are nested under the unknown key z, with an integer at the
             // bottom.
             std::vector<std::uint8_t> m = bytesOf({0xa1, 0x61, 'z'});
             for (int level = 0; level < 40; ++level) {
                 m.push_back(0x81);
             }
             m.push_back(0x01);
             return m;
         }()},
    };
    // Every case must raise an XPCError with invalidMessage. Returning normally records a failure,
    // and any other exception type escapes the catch and fails the test.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        auto frame = incomingMessage(entry.message);
        try {
            MessageCodec::decode(frame);
            ADD_FAILURE() << "accepted";
        } catch (const XPCError& error) {
            EXPECT_EQ(error.errorCode(), XPCError::Code::invalidMessage);
        }
    }
}

class EndpointSockets : public ::testing::Test {
protected:
    // An endpoint socket, as a listener makes them, and a copy of its descriptor as the kernel would deliver it.
    static std::pair<Endpoint, platform::FileHandle> endpointAndReceivedCopy(std::vector<platform::FileHandle>& keep) {
        // The reader stays in keep, which holds the pair open until the test ends. The writer goes
        // into the endpoint, and a duplicate of its descriptor is returned for the receiving side.
        auto [reader, writer] = SocketCalls::socketPair(SocketCalls::seqpacket).value();
        keep.push_back(std::move(reader));
        platform::FileHandle copy = SocketCalls::duplicate(writer.descriptor()).value();
        return {Endpoint::adopt(std::move(writer)), std::move(copy)};
    }
};

TEST_F(EndpointSockets, EndpointsRefersToTheDescriptorsOfTheirFrame) {
    std::vector<platform::FileHandle> readers;
    auto [first, firstCopy] = endpointAndReceivedCopy(readers);
    auto [second, secondCopy] = endpointAndReceivedCopy(readers);
    // first appears twice, yet one descriptor is recorded per endpoint value, so the repeat gets
    // its own slot and the count is three.
    const OutgoingFrame sent = MessageCodec::reply(4, {first, Value(), second, first});
    ASSERT_EQ(sent.endpoints().size(), 3u); // each value names its own descriptor
    std::vector<platform::FileHandle> received;
    received.push_back(std::move(firstCopy));
    received.push_back(std::move(secondCopy));
    // The third received descriptor is a fresh duplicate of first, matching the slot taken by the
    // second use of first.
    received.push_back(SocketCalls::duplicate(first.nativeHandle()).value());
    auto frame = incoming(flatten(sent), std::move(received));
    const Message message = MessageCodec::decode(frame);
    ASSERT_EQ(message.arguments.size(), 4u);
    // Equality holds across different descriptors for the same socket, which is how a decoded
    // endpoint can match the one that was sent.
    EXPECT_TRUE(message.arguments[0].endpoint() == first);
    EXPECT_TRUE(message.arguments[1].isAbsent());
    EXPECT_TRUE(message.arguments[2].endpoint() == second);
    EXPECT_FALSE(message.arguments[2].endpoint() == first);
    EXPECT_TRUE(message.arguments[3].endpoint() == first);
}

TEST_F(EndpointSockets, SurplusOrForeignDescriptorsMakeTheFrameMalformed) {
    std::vector<platform::FileHandle> readers;
    auto [endpoint, copy] = endpointAndReceivedCopy(readers);
    {
        SCOPED_TRACE("a descriptor no value refers to");
        std::vector<platform::FileHandle> received;
        received.push_back(std::move(copy));
        // The reply holds only an integer, so no value refers to the one descriptor delivered with
        // it.
        auto frame = incoming(flatten(MessageCodec::reply(1, {Value(1)})), std::move(received));
        EXPECT_THROW(MessageCodec::decode(frame), XPCError);
    }
    {
        SCOPED_TRACE("a pipe where an endpoint socket belongs");
        int pipeEnds[2];
        // A pipe end arrives where the endpoint value expects a socket; the write end is closed at
        // once because it is never used.
        ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
        ::close(pipeEnds[1]);
        std::vector<platform::FileHandle> received;
        received.emplace_back(pipeEnds[0]);
        auto frame = incoming(flatten(MessageCodec::reply(1, {endpoint})), std::move(received));
        EXPECT_THROW(MessageCodec::decode(frame), XPCError);
    }
}

TEST(MessageCodecTest, LargeByteStringsAreViewsIntoTheFrameAndSmallOnesAreCopied) {
    // A 256 KiB string must come back pointing into the frame's own bytes, while the five-byte
    // string gets storage of its own.
    const std::string large(256 * 1024, 'L');
    auto frame = incoming(flatten(MessageCodec::call(1, "send:", {Data(large), Data(std::string("small"))})));
    // The frame's byte range is captured before decode, because the pointer checks below compare
    // against it.
    const std::uint8_t* begin = frame.bytes;
    const std::uint8_t* end = frame.bytes + frame.size;
    const Message message = MessageCodec::decode(frame);
    const Data& bigData = message.arguments[0].data();
    const Data& smallData = message.arguments[1].data();
    EXPECT_EQ(bigData.view(), large);
    EXPECT_TRUE(bigData.bytes() >= begin && bigData.bytes() < end) << "the large argument was copied";
    EXPECT_EQ(smallData.view(), "small");
    EXPECT_FALSE(smallData.bytes() >= begin && smallData.bytes() < end);
}

} // namespace

namespace {

TEST(OutgoingFrameTest, AWriteCanResumeAtAnyByteOfAFrameWithSplicedData) {
    // Two byte strings, one exactly at the splice threshold and one three bytes above it, with
    // text between them, give a frame made of several segments.
    const std::string first(OutgoingFrame::spliceThreshold, 'f');
    const std::string second(OutgoingFrame::spliceThreshold + 3, 's');
    const OutgoingFrame frame = MessageCodec::call(5, "two:large:", {Data(first), "between", Data(second)});
    const std::vector<std::uint8_t> whole = flatten(frame);
    ASSERT_EQ(whole.size(), frame.size());
    // Every start offset within the first and last 64 bytes is tried; elsewhere the offset
    // advances in steps of 997.
    for (std::size_t from = 0; from <= frame.size(); from += (from < 64 || frame.size() - from < 64) ? 1 : 997) {
        OutgoingFrame::Segment segments[16];
        // segments fills at most 16 entries starting at byte from; joined together they must equal
        // the tail of the flattened frame, and none may be empty.
        const std::size_t count = frame.segments(from, segments, 16);
        std::vector<std::uint8_t> rest;
        for (std::size_t index = 0; index < count; ++index) {
            const auto* base = static_cast<const std::uint8_t*>(segments[index].base);
            ASSERT_GT(segments[index].length, 0u);
            rest.insert(rest.end(), base, base + segments[index].length);
        }
        ASSERT_EQ(rest, std::vector<std::uint8_t>(whole.begin() + static_cast<long>(from), whole.end())) << from;
    }
}

} // namespace
