/*
 * Runs one reading turn of a connection. It alternates between cutting complete frames from the
 * FrameReader and handing them to the Delivery, and receiving bytes and descriptors into the space
 * the FrameReader prepares. Each way a turn can end is reported as a Turn.
 */
#include "Platform/XPC/ConnectionReader.hpp"

#include "Platform/XPC/SocketCalls.hpp"
#include "Platform/XPC/XPCError.hpp"

#include <cerrno>

namespace platform::xpc {

ConnectionReader::Turn ConnectionReader::read(int descriptor, Delivery& delivery) {
    std::size_t bytes = 0;
    std::size_t frames = 0;
    for (;;) {
        for (;;) {
            // This is checked before every frame, so a delivery that puts the peer over its limits
            // pauses the rest of the turn.
            if (delivery.pauseForLimits()) {
                return Turn::paused;
            }
            if (frames == FlowLimits::readBudgetFrames) {
                break;
            }
            auto frame = frames_.next();
            if (!frame) {
                break;
            }
            ++frames;
            if (!delivery.deliver(*frame)) {
                return Turn::stopped;
            }
        }
        // Frames already buffered go out before the byte budget is checked. For example, four 16
        // KiB reads reach 64 KiB, and the turn ends once their frames are delivered.
        if (frames == FlowLimits::readBudgetFrames || bytes >= FlowLimits::readBudgetBytes) {
            return Turn::spent;
        }
        const std::span<std::uint8_t> space = frames_.prepare();
        if (space.empty()) {
            return Turn::starved;
        }
        std::vector<platform::FileHandle> descriptors;
        const auto received = SocketCalls::receive(descriptor, space, descriptors);
        // An interrupted receive is simply retried.
        if (!received && received.error().value() == EINTR) {
            continue;
        }
        if (!received && SocketCalls::wouldBlock(received.error())) {
            // Read until the socket is empty: its readiness is reported once per arrival, and a read may stop early at
            // bytes sent with descriptors, with more behind them.
            return Turn::drained;
        }
        // A zero-byte read is the peer's end of stream; any other error also ends the connection.
        if (!received || received->bytes == 0) {
            return Turn::ended;
        }
        if (received->controlTruncated) {
            throw XPCError::malformedMessage("descriptors lost for lack of room");
        }
        bytes += received->bytes;
        frames_.commit(received->bytes, std::move(descriptors));
    }
}

} // namespace platform::xpc
