/*
 * Checks SocketCalls, the wrappers over socket system calls. Each failure comes back as a
 * boost::system::error_code carrying the errno, and setSendBuffer enlarges how much a stream
 * socket accepts before a send would block. Socket pairs from socketPair act as local peers; one
 * end is closed or left unread to bring about each failure.
 */
#include "Platform/XPC/SocketCalls.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>

namespace {

using namespace platform::xpc;

// Every failure comes back as the errno it was, never as an exception or a signal.
TEST(SocketCallsTest, FailuresAreReportedAsTheirErrno) {
    // Nothing is ever written to near, so reading it fails; far is only used as a descriptor to
    // pass along.
    auto [near, far] = SocketCalls::socketPair(SocketCalls::stream).value();
    auto [open, closed] = SocketCalls::socketPair(SocketCalls::stream).value();
    // With its peer closed, every write on open fails with EPIPE.
    closed.reset();
    const auto frame = [] {
        OutgoingFrame frame;
        frame.bytes().push_back(0);
        frame.finish();
        return frame;
    }();
    struct Case {
        const char* name;
        std::function<boost::system::error_code()> call;
        int error;
    };
    const Case cases[] = {
        {"a path too long for a socket address",
         [] { return SocketCalls::connect("/tmp/" + std::string(200, 'x')).error(); }, ENAMETOOLONG},
        {"a path where nothing listens", [] { return SocketCalls::connect("/nonexistent/socket").error(); }, ENOENT},
        {"reading an empty socket",
         [&] {
             std::uint8_t byte;
             std::vector<platform::FileHandle> descriptors;
             // EAGAIN rather than a block here shows that receive does not wait on an empty
             // socket.
             return SocketCalls::receive(near.descriptor(), {&byte, 1}, descriptors).error();
         },
         EAGAIN},
        {"writing to a peer that is gone (no SIGPIPE)",
         [&] { return SocketCalls::send(open.descriptor(), frame, 0).error(); }, EPIPE},
        {"a request through an endpoint that is gone",
         [&] { return SocketCalls::sendDescriptor(open.descriptor(), far.descriptor()).error(); }, EPIPE},
        {"copying no descriptor", [] { return SocketCalls::duplicate(-1).error(); }, EBADF},
        {"no descriptor made non-blocking", [] { return SocketCalls::makeNonBlocking(-1).error(); }, EBADF},
        {"no descriptor's send buffer", [] { return SocketCalls::setSendBuffer(-1, 1024).error(); }, EBADF},
        {"the credentials of no socket", [] { return SocketCalls::peerCredentials(-1).error(); }, EBADF},
    };
    for (const Case& c : cases) {
        boost::system::error_code error;
        // The assignment inside EXPECT_NO_THROW both checks that nothing is thrown and keeps the
        // error for the next check.
        EXPECT_NO_THROW(error = c.call()) << c.name;
        EXPECT_EQ(error.value(), c.error) << c.name << ": " << error.message();
    }
    std::uint8_t byte;
    std::vector<platform::FileHandle> descriptors;
    // wouldBlock accepts the error an empty non-blocking receive gives.
    EXPECT_TRUE(SocketCalls::wouldBlock(SocketCalls::receive(near.descriptor(), {&byte, 1}, descriptors).error()));
}

// How many bytes a socket takes, its peer reading none, before it is full.
std::size_t bytesUntilFull(int descriptor) {
    OutgoingFrame frame;
    frame.bytes().resize(64 * 1024);
    frame.finish();
    std::size_t taken = 0;
    // Sends 64 KiB frames and sums the bytes each send takes, partial sends included. Since the
    // peer stays open, the first refusal must be a would-block.
    for (;;) {
        const auto sent = SocketCalls::send(descriptor, frame, 0);
        if (!sent) {
            EXPECT_TRUE(SocketCalls::wouldBlock(sent.error())) << sent.error().message();
            return taken;
        }
        taken += *sent;
    }
}

// The kernel's ceiling for a send buffer an unprivileged process asks for.
std::size_t kernelSendBufferLimit() {
    // A missing or unreadable file leaves limit at 0, and the test below then skips.
    std::ifstream file("/proc/sys/net/core/wmem_max");
    std::size_t limit = 0;
    file >> limit;
    return limit;
}

TEST(SocketCallsTest, ALargerSendBufferTakesAMegabyteBeforeItIsFull) {
    // 1 << 20 is 1 MiB; a ceiling below it would cap the requested buffer.
    if (kernelSendBufferLimit() < std::size_t{1} << 20) {
        GTEST_SKIP() << "this kernel gives no socket a send buffer of a megabyte (net.core.wmem_max)";
    }
    auto [plain, plainPeer] = SocketCalls::socketPair(SocketCalls::stream).value();
    auto [enlarged, enlargedPeer] = SocketCalls::socketPair(SocketCalls::stream).value();
    ASSERT_TRUE(SocketCalls::setSendBuffer(enlarged.descriptor(), std::size_t{1} << 20));
    // The unchanged socket must stay under 512 KiB, so the enlarged one's megabyte shows a real
    // difference.
    EXPECT_LT(bytesUntilFull(plain.descriptor()), std::size_t{512} * 1024);
    EXPECT_GE(bytesUntilFull(enlarged.descriptor()), std::size_t{1} << 20);
}

} // namespace
