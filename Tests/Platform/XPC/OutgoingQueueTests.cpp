/*
 * Drives OutgoingQueue against a connected stream socket pair whose send buffer is kept small, so
 * writes stop part way through a frame. Frames are MessageCodec replies with a payload of a chosen
 * size, and the expected stream is their flattened bytes in order. The reading end is drained
 * between flushes until everything has arrived. Tests cover sending through a full socket, frames
 * pushed before any write, and a peer that has closed.
 */
#include "Platform/XPC/MessageCodec.hpp"
#include "Platform/XPC/OutgoingQueue.hpp"
#include "Platform/XPC/SocketCalls.hpp"
#include "Tests/Platform/XPC/XPCTestSupport.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace platform::xpc;
using xpctest::flatten;

struct SocketPair {
    platform::FileHandle writer;
    platform::FileHandle reader;
};

// A connected stream pair whose writing end takes little before it is full.
SocketPair smallSocketPair() {
    auto [writer, reader] = SocketCalls::socketPair(SocketCalls::stream).value();
    // The kernel may adjust SO_SNDBUF, but it stays small enough that a 300000-byte frame cannot
    // leave in one write.
    const int size = 4096;
    ::setsockopt(writer.descriptor(), SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    return {std::move(writer), std::move(reader)};
}

// Everything the reading end has now.
void drain(int descriptor, std::vector<std::uint8_t>& into) {
    std::uint8_t buffer[65536];
    for (;;) {
        // Stops at the first read that returns nothing or fails.
        const ssize_t count = ::read(descriptor, buffer, sizeof(buffer));
        if (count <= 0) {
            return;
        }
        into.insert(into.end(), buffer, buffer + count);
    }
}

OutgoingFrame replyOfSize(std::int64_t id, std::size_t size) {
    // The payload letter is 'a' plus id, so frames with different ids differ in content and any
    // reordering shows up in the byte comparison.
    return MessageCodec::reply(id, {Value(std::string(size, static_cast<char>('a' + id)))});
}

TEST(OutgoingQueueTest, FramesLeaveWholeAndInOrderThroughAFullSocket) {
    SocketPair sockets = smallSocketPair();
    OutgoingQueue queue;
    std::vector<std::uint8_t> expected;
    std::vector<OutgoingQueue::Outcome> outcomes;
    std::size_t sent = 0;
    for (std::int64_t id = 1; id <= 3; ++id) {
        OutgoingFrame frame = replyOfSize(id, id == 2 ? 10 : 300'000);
        const auto bytes = flatten(frame);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        sent += frame.size();
        outcomes.push_back(queue.send(sockets.writer.descriptor(), std::move(frame)));
    }
    // The first frame fills the socket; the others wait behind what it left.
    EXPECT_EQ(outcomes, (std::vector{OutgoingQueue::Outcome::full, OutgoingQueue::Outcome::queued,
                                     OutgoingQueue::Outcome::queued}));
    // bytes() still counts the first frame at its full size, even though part of it is already in
    // the socket.
    EXPECT_EQ(queue.bytes(), sent);

    std::vector<std::uint8_t> received;
    OutgoingQueue::Outcome outcome = OutgoingQueue::Outcome::full;
    // Each round empties the reading end so flush can write more; the loop ends once flush stops
    // reporting full.
    while (outcome == OutgoingQueue::Outcome::full) {
        drain(sockets.reader.descriptor(), received);
        outcome = queue.flush(sockets.writer.descriptor());
    }
    drain(sockets.reader.descriptor(), received);
    EXPECT_EQ(outcome, OutgoingQueue::Outcome::written);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.bytes(), 0u);
    EXPECT_EQ(received, expected);
}

TEST(OutgoingQueueTest, FramesQueuedBeforeThereIsASocketGoOutInOrder) {
    SocketPair sockets = smallSocketPair();
    OutgoingQueue queue;
    std::vector<std::uint8_t> expected;
    for (std::int64_t id = 1; id <= 3; ++id) {
        OutgoingFrame frame = replyOfSize(id, 100);
        const auto bytes = flatten(frame);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        queue.push(std::move(frame));
    }
    EXPECT_EQ(queue.flush(sockets.writer.descriptor()), OutgoingQueue::Outcome::written);
    std::vector<std::uint8_t> received;
    drain(sockets.reader.descriptor(), received);
    EXPECT_EQ(received, expected);
}

TEST(OutgoingQueueTest, ASocketWhosePeerIsGoneFailsWithoutQueueingTheFrame) {
    SocketPair sockets = smallSocketPair();
    // With the reading end closed the write fails, and send drops the frame instead of keeping it.
    sockets.reader.reset();
    OutgoingQueue queue;
    EXPECT_EQ(queue.send(sockets.writer.descriptor(), replyOfSize(1, 10)), OutgoingQueue::Outcome::failed);
    EXPECT_TRUE(queue.empty());

    queue.push(replyOfSize(2, 10));
    EXPECT_EQ(queue.flush(sockets.writer.descriptor()), OutgoingQueue::Outcome::failed);
    // After the failed flush, clear empties the queue, bringing bytes() back to zero.
    queue.clear();
    EXPECT_EQ(queue.bytes(), 0u);
}

} // namespace
