#pragma once
#include <cstddef>

namespace platform::xpc {

// What one peer may make this process hold, in one place. The wire protocol documentation lists the same values for
// implementers of the other side, so a change here is a change of the protocol's promises.
struct FlowLimits {
    FlowLimits() = delete;

    // The largest message a frame may carry; a larger announced length ends the connection.
    static constexpr std::size_t maximumMessageSize = std::size_t{64} * 1024 * 1024;
    // Descriptors one frame may carry; more ends the connection.
    static constexpr std::size_t maximumDescriptorsPerFrame = 64;
    // Reading a connection pauses while this many calls it sent us are unanswered...
    static constexpr std::size_t pauseAtUnansweredCalls = 64;
    // ...or while this many bytes wait to be written to it, until the peer reads them.
    static constexpr std::size_t pauseAtQueuedBytes = std::size_t{4} * 1024 * 1024;
    // The send buffer each end asks the kernel for on a connection's socket. With the default (about 200 KiB) a
    // message of a megabyte, an editor's document, crosses in five writes, each of which waits for the reader to
    // drain the last and wakes both threads; with this one it goes in one. What the peer leaves unread the kernel
    // holds on top of the queued bytes above, up to twice this much (Linux counts its bookkeeping in).
    static constexpr std::size_t socketSendBuffer = std::size_t{1} * 1024 * 1024;
    // One turn of reading a connection takes at most this many bytes or delivers this many frames; then the
    // connection goes to the back of its executor's queue, so every other connection gets its turn first.
    static constexpr std::size_t readBudgetBytes = std::size_t{64} * 1024;
    static constexpr std::size_t readBudgetFrames = 16;
    // The storage of every unfinished frame of the process together. A frame that would need more waits, its
    // connection unread, until other frames finish or their connections go.
    static constexpr std::size_t maximumUnfinishedFrameBytes = std::size_t{256} * 1024 * 1024;
};

} // namespace platform::xpc
