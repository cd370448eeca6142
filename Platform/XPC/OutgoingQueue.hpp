#pragma once
#include "Platform/XPC/OutgoingFrame.hpp"

#include <cstddef>
#include <deque>

namespace platform::xpc {

// The writing half of a connection: the frames it has yet to write, in order, and how much of the first one the
// socket took already. A frame goes straight into the socket on the sender's thread when nothing waits before it;
// what a full socket does not take stays here until the socket has room. Owned by one ConnectionCore, whose mutex
// guards it (any thread that holds that mutex).
class OutgoingQueue {
public:
    enum class Outcome {
        written, // everything queued is in the socket
        full,    // the socket is full and something is left: wait until it can be written
        queued,  // the frame waits behind others, which already wait for the socket
        failed,  // the socket is gone; the frame is lost with it
    };

    // Writes the frame now if nothing waits before it, else queues it behind the others.
    Outcome send(int descriptor, OutgoingFrame frame);
    // Queues the frame without writing: there is no socket yet.
    void push(OutgoingFrame frame);
    // Writes queued frames until the socket is full (full), the queue is empty (written) or the socket fails (failed).
    Outcome flush(int descriptor);
    // Forgets every frame (the socket is gone).
    void clear() noexcept;

    bool empty() const noexcept { return frames_.empty(); }
    // Bytes of the queued frames, the part written already included.
    std::size_t bytes() const noexcept { return bytes_; }

private:
    void append(OutgoingFrame frame, std::size_t written);

    std::deque<OutgoingFrame> frames_;
    std::size_t offset_ = 0; // bytes of the first frame written already
    std::size_t bytes_ = 0;
};

} // namespace platform::xpc
