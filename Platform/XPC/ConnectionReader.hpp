#pragma once
#include "Platform/XPC/FrameReader.hpp"

#include <cstddef>

namespace platform::xpc {

// The reading half of a connection: reads its socket in turns and cuts what arrives into frames, handing each to the
// connection. A turn reads a bounded amount, so that one busy peer cannot keep the executor's thread from the others,
// and stops early while the peer is over its limits or the process refuses an unfinished frame more storage. Owned
// by one ConnectionCore and used only on its strand; the owner's member states that guard, as this class holds no
// reference to the strand.
class ConnectionReader {
public:
    // What the connection does in a turn. Called on the strand, during read().
    class Delivery {
    public:
        // Whether reading must pause for the peer's limits; the connection resumes it when the peer is back under.
        virtual bool pauseForLimits() = 0;
        // Hands on one frame; false ends the turn (the connection moved on). Throws XPCError for a malformed message.
        virtual bool deliver(IncomingFrame& frame) = 0;

    protected:
        ~Delivery() = default;
    };

    enum class Turn {
        paused,  // the peer is over its limits
        stopped, // a delivery ended the turn
        spent,   // the turn's budget is spent: read on behind the work queued on the executor
        starved, // the process refused a frame more storage: the reader's `room` callback says when to read on
        drained, // the socket is empty: read on when it is readable
        ended,   // the peer closed its end, or the socket failed
    };

    explicit ConnectionReader(UnfinishedFrames& account = UnfinishedFrames::process()) : frames_(account) {}

    // One turn on the socket. Throws XPCError for a malformed frame or for descriptors lost for lack of room.
    Turn read(int descriptor, Delivery& delivery);

    // See FrameReader.
    void setCallbacks(std::function<void()> room, std::function<void()> shed) {
        frames_.setCallbacks(std::move(room), std::move(shed));
    }
    // Forgets everything received (the socket is gone).
    void reset() { frames_.reset(); }

private:
    FrameReader frames_;
};

} // namespace platform::xpc
