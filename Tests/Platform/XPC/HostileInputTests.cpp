/*
 * Checks that a service listener survives hostile peers. Raw socket peers send malformed frames,
 * stray descriptors, floods of unread calls and unfinished frames. Each test checks that only the
 * offending connection ends, that open descriptors and the UnfinishedFrames tallies fall back to
 * their baseline, and that a well-behaved client is still served afterwards. The fixture starts a
 * listener for "svc" with a RecordingDelegate, and serves() pushes one echo call through a real
 * Connection. The last test swaps roles: a RawService answers a real client badly, and the
 * client's event log is compared with what is expected.
 */
#include "Platform/XPC/FlowLimits.hpp"
#include "Platform/XPC/FrameReader.hpp"
#include "Platform/XPC/MessageCodec.hpp"
#include "Platform/XPC/UnfinishedFrames.hpp"
#include "Platform/XPC/XPCError.hpp"
#include "Tests/Platform/XPC/XPCTestSupport.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace platform::xpc;
using namespace xpctest;

// One write of a case: its bytes and the number of pipe read ends that travel with them as
// descriptors.
struct Send {
    std::vector<std::uint8_t> bytes;
    int pipes = 0; // pipe descriptors attached to the first byte
};

// Copies the bytes in [from, to); both bounds must lie within the vector, with from not above to.
std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to) {
    return std::vector<std::uint8_t>(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}

// Sends the bytes with the read ends of fresh pipes attached (their write ends closed), then closes our copies.
void sendWithPipes(RawPeer& peer, const Send& send) {
    std::vector<int> pipes;
    // Each write end is closed at once, so only the read end is a descriptor the receiving side
    // must hold and later release.
    for (int index = 0; index < send.pipes; ++index) {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        ::close(ends[1]);
        pipes.push_back(ends[0]);
    }
    peer.send(send.bytes, pipes);
    for (int descriptor : pipes) {
        ::close(descriptor); // the kernel holds its own reference while in flight
    }
}

// Runs a listener for "svc" that records every connection offered and ended; the tests below count
// against its tallies.
class HostileInputTest : public ::testing::Test {
protected:
    // The delegate is set before resume so it is in place for the first connection that arrives.
    void SetUp() override {
        listener.setDelegate(delegate);
        listener.resume();
        settle();
    }
    void TearDown() override { listener.invalidate(); }

    // A well-behaved client is still served; returns once both its ends are closed again.
    bool serves() const {
        // The delegate's count is taken first, so the wait below can demand exactly one more
        // ending: this client's own.
        const int accepted = delegate->invalidated();
        // The flag is shared through a pointer so the invalidation handler stays valid on
        // whichever thread runs it.
        const auto gone = std::make_shared<std::atomic<bool>>(false);
        const Connection connection = Connection::machService("svc");
        connection.setRemoteObjectInterface(testInterface());
        connection.setInvalidationHandler([gone] { *gone = true; });
        connection.resume();
        const Outcome outcome = callAndWait(connection, "echo:withReply:", {"still serving"});
        connection.invalidate();
        EXPECT_TRUE(eventually([&] { return gone->load() && delegate->invalidated() == accepted + 1; }));
        // An error code of 0 means the echo came back as a reply rather than a failure.
        return errorCode(outcome) == 0;
    }

    std::string socketPath() const { return runtime.serviceDirectory() + "/svc"; }

    // Declared before the listener, so it is built first and destroyed last, around the listener
    // that serves from its directory.
    TemporaryRuntimeDirectory runtime;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    Listener listener = Listener::machService("svc");
};

TEST_F(HostileInputTest, EachBrokenStreamEndsOnlyItsOwnConnectionAndLeaksNothing) {
    // Exists only so one case can carry a real endpoint argument; it is invalidated after the
    // loop.
    const Listener other = Listener::anonymous();
    const auto call = callFrame(1, "echo:withReply:", {"fine"});
    // A call whose fifth argument is an endpoint; sent bare or with a pipe, its descriptor is
    // missing or of the wrong kind.
    const auto withEndpoint = flatten(
        MessageCodec::call(1, "everyKind:withReply:", {false, 0, "", Data(), other.endpoint(), Value(), Value()}));
    std::vector<std::uint8_t> oversized = {0x01, 0x00, 0x00, 0x04}; // 64 MiB and one byte
    const struct {
        const char* what;
        std::vector<Send> sends;
        bool peerLeaves; // the peer closes its end after sending
    } cases[] = {
        {"a truncated frame, then the peer leaves", {{slice(call, 0, call.size() - 3)}}, true},
        {"a frame over 64 MiB", {{oversized}}, false},
        {"garbage CBOR", {{frameOf({0xff, 0x00, 0x13, 0x37})}}, false},
        {"an argument of the wrong kind", {{callFrame(1, "echo:withReply:", {std::int64_t{5}})}}, false},
        {"a surplus argument", {{callFrame(1, "echo:withReply:", {"a", "b"})}}, false},
        {"an unknown selector", {{callFrame(1, "launchMissilesWithReply:", {})}}, false},
        {"a reply to no call", {{flatten(MessageCodec::reply(99, {}))}}, false},
        {"a failure of no call", {{flatten(MessageCodec::fail(99, connectionError(4101)))}}, false},
        {"an endpoint without its descriptor", {{withEndpoint}}, false},
        {"a descriptor nothing refers to", {{call, 1}}, false},
        {"a pipe where an endpoint belongs", {{withEndpoint, 1}}, false},
        {"a descriptor in the middle of a frame", {{slice(call, 0, 10)}, {slice(call, 10, call.size()), 1}}, false},
    };
    // Each case takes fresh baselines, so the counts from earlier cases and their serves() calls
    // do not leak into it.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        const int descriptors = countOpenDescriptors();
        const int invalidated = delegate->invalidated();
        const int calls = delegate->service->calls();
        {
            // Scoped so the peer's socket is closed before the descriptor count is compared with
            // its baseline.
            RawPeer peer = RawPeer::connectTo(socketPath());
            for (const Send& send : entry.sends) {
                sendWithPipes(peer, send);
            }
            // A truncated frame leaves the server waiting for the rest, so that peer must leave
            // itself; in every other case the server has to close first.
            if (entry.peerLeaves) {
                peer.close();
            } else {
                EXPECT_TRUE(peer.closedByPeer());
            }
        }
        // Exactly one more ending: the hostile connection, and no other.
        EXPECT_TRUE(eventually([&] { return delegate->invalidated() == invalidated + 1; }));
        EXPECT_EQ(delegate->service->calls(), calls) << "nothing may reach the exported object";
        // Pipes delivered with a rejected frame must be closed by the server too, or the count
        // stays above its baseline.
        EXPECT_TRUE(eventually([&] { return countOpenDescriptors() == descriptors; }))
            << countOpenDescriptors() << " descriptors open, " << descriptors << " before";
        // Proves the listener still accepts and answers after the broken stream.
        EXPECT_TRUE(serves());
    }
    other.invalidate();
}

TEST_F(HostileInputTest, PeersThatSendNothingOrStopHalfwayHoldOnlyTheirOwnConnections) {
    const int descriptors = countOpenDescriptors();
    RawPeer silent = RawPeer::connectTo(socketPath());
    RawPeer halfway = RawPeer::connectTo(socketPath());
    // Fewer bytes than the four-byte length prefix the other frames here begin with, so no frame
    // can start.
    halfway.send({0x10, 0x00});
    EXPECT_TRUE(serves());
    EXPECT_TRUE(serves());
    // Two endings, both from the served clients: a silent or stalled peer is never timed out.
    EXPECT_EQ(delegate->invalidated(), 2); // the two served clients, not the silent peers
    silent.close();
    halfway.close();
    // Four endings: the two served clients plus both raw peers once they close.
    EXPECT_TRUE(eventually([&] { return delegate->invalidated() == 4; }));
    EXPECT_TRUE(eventually([&] { return countOpenDescriptors() == descriptors; }));
}

TEST_F(HostileInputTest, APeerThatFloodsCallsWithoutReadingItsRepliesIsReadNoFurtherUntilItReads) {
    const int descriptors = countOpenDescriptors();
    {
        RawPeer flooder = RawPeer::connectTo(socketPath());
        // Each call asks for a 1 MiB reply; the peer reads none of them for now.
        std::vector<std::uint8_t> calls;
        // Enough calls that their replies, 160 MiB in all, are far more than any queue may hold.
        for (int id = 1; id <= 160; ++id) {
            const auto call = callFrame(id, "dataOfSize:withReply:", {std::int64_t{1024 * 1024}});
            calls.insert(calls.end(), call.begin(), call.end());
        }
        flooder.send(calls);
        // Waits until the service has begun answering the flood.
        EXPECT_TRUE(eventually([&] { return delegate->service->calls() >= 4; }));
        EXPECT_TRUE(serves());
        // Served while the flooder's replies wait: its calls were read only until its queue was full.
        const int flooded = delegate->service->calls() - 1;
        // How many 1 MiB replies fit under the pause threshold; the division truncates.
        const int queueable = static_cast<int>(FlowLimits::pauseAtQueuedBytes / (1024 * 1024));
        // Two calls of slack beyond the queue are allowed; far fewer than the 160 sent.
        EXPECT_LE(flooded, queueable + 2);
        EXPECT_EQ(delegate->invalidated(), 1) << "only the served client's connection has ended";
        // Reading its replies lets more of its calls in.
        for (int index = 0; index < queueable + 4; ++index) {
            // Each reply frame is larger than 1 MiB because it carries the data plus its encoding.
            ASSERT_EQ(flooder.readFrame().size() > 1024 * 1024, true);
        }
        // More than two beyond the earlier total shows reading resumed once the queue drained.
        EXPECT_TRUE(eventually([&] { return delegate->service->calls() - 1 > flooded + 2; }));
    }
    // The flooder's ending, counted once its peer left scope, makes two.
    EXPECT_TRUE(eventually([&] { return delegate->invalidated() == 2; }));
    EXPECT_TRUE(eventually([&] { return countOpenDescriptors() == descriptors; }));
}

TEST_F(HostileInputTest, FourPeersPipeliningCallsWithoutReadingCannotStarveAnother) {
    constexpr int flooders = 4;
    constexpr int callsEach = 1000;
    constexpr std::int64_t replySize = 64 * 1024;
    const int descriptors = countOpenDescriptors();
    {
        std::vector<RawPeer> peers;
        std::vector<std::uint8_t> calls;
        // One buffer of 1000 calls is sent unchanged by every peer; the ids repeat, but each peer
        // has its own connection.
        for (int id = 1; id <= callsEach; ++id) {
            const auto call = callFrame(id, "dataOfSize:withReply:", {replySize});
            calls.insert(calls.end(), call.begin(), call.end());
        }
        for (int index = 0; index < flooders; ++index) {
            peers.push_back(RawPeer::connectTo(socketPath()));
            peers.back().send(calls);
        }
        for (int round = 0; round < 3; ++round) {
            EXPECT_TRUE(serves());
        }
        // Each flooder was read until its unread replies filled its queue and its socket's send buffer (which the
        // kernel counts at up to twice the size asked for), not to the end of what it sent.
        const std::int64_t perFlooder =
            static_cast<std::int64_t>(FlowLimits::pauseAtQueuedBytes + 2 * FlowLimits::socketSendBuffer) / replySize +
            static_cast<std::int64_t>(FlowLimits::readBudgetFrames) + 8;
        // Subtracts the three echo calls. Each flooder is bounded by its queued bytes plus twice
        // the send buffer, divided by 64 KiB, plus one read budget of frames and 8 of slack.
        EXPECT_LE(delegate->service->calls() - 3, flooders * perFlooder);
        // Only the three served clients have ended; the flooders are still open.
        EXPECT_EQ(delegate->invalidated(), 3);
    }
    EXPECT_TRUE(eventually([&] { return delegate->invalidated() == 3 + flooders; }));
    EXPECT_TRUE(eventually([&] { return countOpenDescriptors() == descriptors; }));
    // With every connection gone, no bytes of unfinished frames remain held anywhere in the
    // process.
    EXPECT_EQ(UnfinishedFrames::process().bytes(), 0u);
}

TEST_F(HostileInputTest, AnAnnouncedLengthIsNotHeldBeforeItsBytesArrive) {
    // A baseline, since the tally is process-wide rather than per connection.
    const std::size_t before = UnfinishedFrames::process().bytes();
    {
        RawPeer peer = RawPeer::connectTo(socketPath());
        // A frame of 64 MiB announced, one MiB of it sent.
        std::vector<std::uint8_t> part = {0x00, 0x00, 0x00, 0x04};
        // Four header bytes followed by exactly 1 MiB of body.
        part.resize(4 + 1024 * 1024, 0x40);
        peer.send(part);
        // The bytes that arrived are held as they arrive.
        EXPECT_TRUE(eventually([&] { return UnfinishedFrames::process().bytes() >= before + 1024 * 1024; }));
        EXPECT_TRUE(serves());
        // Memory grows with the bytes received, not the 64 MiB announced: at most twice what
        // arrived plus the reader's first large capacity.
        EXPECT_LE(UnfinishedFrames::process().bytes(), before + 2 * 1024 * 1024 + FrameReader::firstLargeCapacity);
    }
    // The held bytes are released when the peer goes away.
    EXPECT_TRUE(eventually([&] { return UnfinishedFrames::process().bytes() == before; }));
}

TEST_F(HostileInputTest, AFrameCarryingMoreDescriptorsThanAllowedEndsItsConnection) {
    const auto call = callFrame(1, "echo:withReply:", {"fine"});
    std::vector<std::uint8_t> announced = {0x00, 0x00, 0x10, 0x00}; // 1 MiB to come
    // The header plus 60 bytes of the announced body, so the frame stays unfinished.
    announced.resize(64, 0x40);
    const struct {
        const char* what;
        std::vector<Send> sends;
    } cases[] = {
        {"one frame with a descriptor too many",
         {{call, static_cast<int>(FlowLimits::maximumDescriptorsPerFrame) + 1}}},
        {"descriptors parked in reads of a frame never finished",
         {{announced, 40}, {std::vector<std::uint8_t>(64, 0x40), 40}}},
    };
    // In the second case no frame ever completes, yet the test expects closure, driven by the
    // descriptors the two reads of one frame accumulate.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        const int descriptors = countOpenDescriptors();
        const int invalidated = delegate->invalidated();
        {
            RawPeer peer = RawPeer::connectTo(socketPath());
            for (const Send& send : entry.sends) {
                sendWithPipes(peer, send);
            }
            EXPECT_TRUE(peer.closedByPeer());
        }
        EXPECT_TRUE(eventually([&] { return delegate->invalidated() == invalidated + 1; }));
        EXPECT_TRUE(eventually([&] { return countOpenDescriptors() == descriptors; }));
        // No descriptors remain parked process-wide once the connection has ended.
        EXPECT_EQ(UnfinishedFrames::process().descriptors(), 0u);
    }
}

TEST_F(HostileInputTest, RequestsThroughAnEndpointThatAreNotConnectionsAreDropped) {
    const Listener anonymous = Listener::anonymous();
    anonymous.setDelegate(delegate);
    anonymous.resume();
    const Endpoint endpoint = anonymous.endpoint();
    settle();
    // Taken after settle; the socket pair and the pipe opened below are closed again before the
    // final count.
    const int descriptors = countOpenDescriptors();
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    // Each request breaks the form of a connection request in one way, as its trailing note says;
    // each send itself must still succeed.
    EXPECT_TRUE(RawPeer::sendOn(endpoint.nativeHandle(), {0}, {}));                               // no descriptor
    EXPECT_TRUE(RawPeer::sendOn(endpoint.nativeHandle(), {0}, {pair[0], pair[1]}));               // two
    EXPECT_TRUE(RawPeer::sendOn(endpoint.nativeHandle(), {0}, {pipeEnds[0]}));                    // not a socket
    EXPECT_TRUE(RawPeer::sendOn(endpoint.nativeHandle(), std::vector<std::uint8_t>(100, 1), {})); // a long record
    // Closes our copies; any copy the listener received must be closed by it for the count to
    // return.
    for (int descriptor : {pair[0], pair[1], pipeEnds[0], pipeEnds[1]}) {
        ::close(descriptor);
    }
    const Connection good = Connection::endpoint(endpoint);
    good.setRemoteObjectInterface(testInterface());
    good.resume();
    EXPECT_EQ(replyOf(callAndWait(good, "echo:withReply:", {"good"})).at(0).text(), "good");
    // Only the good connection was offered; none of the four malformed requests became a
    // connection.
    EXPECT_EQ(delegate->offered(), 1);
    good.invalidate();
    // One ending: the good connection, once invalidated.
    EXPECT_TRUE(eventually([&] { return delegate->invalidated() == 1; }));
    EXPECT_TRUE(eventually([&] { return countOpenDescriptors() == descriptors; }));
    anonymous.invalidate();
}

TEST(HostileServiceTest, AnAnswerThatBreaksTheProtocolInvalidatesTheConnectionAndFailsEachCallOnce) {
    TemporaryRuntimeDirectory runtime;
    // The service directory must exist before the raw service binds its socket inside it.
    ASSERT_EQ(::mkdir(runtime.serviceDirectory().c_str(), 0700), 0);
    RawService service(runtime.serviceDirectory() + "/svc");
    // The layer's event loop opens descriptors of its own for the first socket it watches: before the counting.
    const Listener unused = Listener::anonymous();
    std::vector<std::uint8_t> oversized = {0x01, 0x00, 0x00, 0x04};
    // Both pending calls fail exactly once with code 4099, in call order, and then the connection
    // is invalidated.
    const std::vector<std::string> bothFail = {"error 4099 1", "error 4099 2", "invalidated"};
    const struct {
        const char* what;
        std::vector<Send> sends;
        std::vector<std::string> expected;
    } cases[] = {
        {"a reply of the wrong kind", {{flatten(MessageCodec::reply(1, {std::int64_t{5}}))}}, bothFail},
        {"a reply with a surplus value", {{flatten(MessageCodec::reply(1, {"a", "b"}))}}, bothFail},
        {"a reply to no call", {{flatten(MessageCodec::reply(99, {"x"}))}}, bothFail},
        {"a second reply to one call",
         {{flatten(MessageCodec::reply(1, {"once"}))}, {flatten(MessageCodec::reply(1, {"twice"}))}},
         {"reply 1", "error 4099 2", "invalidated"}},
        {"garbage CBOR", {{frameOf({0xff, 0x00, 0x13, 0x37})}}, bothFail},
        {"a frame over 64 MiB", {{oversized}}, bothFail},
        {"a call to a client that exports nothing", {{callFrame(1, "echo:withReply:", {"x"})}}, bothFail},
        {"a descriptor nothing refers to", {{flatten(MessageCodec::reply(1, {"x"})), 1}}, bothFail},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        settle();
        const int descriptors = countOpenDescriptors();
        const auto log = std::make_shared<EventLog>();
        {
            const Connection connection = Connection::machService("svc");
            connection.setRemoteObjectInterface(testInterface());
            watch(connection, log);
            connection.resume();
            // Two calls are left pending, so the protocol break must fail both of them.
            callLogged(connection, log, "echo:withReply:", {"1"}, "1");
            callLogged(connection, log, "echo:withReply:", {"2"}, "2");
            RawPeer peer = service.accept();
            // Both call frames are read first, so that ids 1 and 2 are outstanding when the bad
            // answer arrives.
            ASSERT_FALSE(peer.readFrame().empty());
            ASSERT_FALSE(peer.readFrame().empty());
            for (const Send& send : entry.sends) {
                sendWithPipes(peer, send);
            }
            // The client itself closes the connection once it sees the answer break the protocol.
            EXPECT_TRUE(peer.closedByPeer());
        }
        ASSERT_TRUE(eventually([&] { return log->size() >= entry.expected.size(); }));
        // Settles after the expected count is reached, so a duplicate failure or a second
        // invalidation would still show up in the exact comparison.
        settle();
        EXPECT_EQ(log->events(), entry.expected);
        EXPECT_TRUE(eventually([&] { return countOpenDescriptors() == descriptors; }))
            << countOpenDescriptors() << " descriptors open, " << descriptors << " before";
    }
}

} // namespace
