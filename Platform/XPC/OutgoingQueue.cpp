/*
 * Keeps the outgoing frames of one socket in order. send writes directly only when nothing is
 * queued, and queues any remainder together with the count already written. flush resumes the
 * front frame at offset_ and drops each frame once it is complete. bytes_ tracks the full size of
 * every queued frame.
 */
#include "Platform/XPC/OutgoingQueue.hpp"

#include "Platform/XPC/SocketCalls.hpp"

#include <utility>

namespace platform::xpc {

OutgoingQueue::Outcome OutgoingQueue::send(int descriptor, OutgoingFrame frame) {
    // Writing now would put this frame's bytes into the socket before the rest of the partly
    // written front frame.
    if (!frames_.empty()) {
        append(std::move(frame), 0);
        return Outcome::queued;
    }
    // The common case: straight into the socket on the sender's thread.
    const auto written = SocketCalls::send(descriptor, frame, 0);
    if (written && *written == frame.size()) {
        return Outcome::written;
    }
    // On an error other than would-block, the frame is neither written nor queued.
    if (!written && !SocketCalls::wouldBlock(written.error())) {
        return Outcome::failed;
    }
    // After a partial write, the frame is queued with what went out. If 8192 of 20030 bytes went,
    // flush resumes at byte 8192.
    append(std::move(frame), written ? *written : 0);
    return Outcome::full;
}

void OutgoingQueue::push(OutgoingFrame frame) {
    append(std::move(frame), 0);
}

OutgoingQueue::Outcome OutgoingQueue::flush(int descriptor) {
    while (!frames_.empty()) {
        OutgoingFrame& front = frames_.front();
        const auto written = SocketCalls::send(descriptor, front, offset_);
        if (!written) {
            return SocketCalls::wouldBlock(written.error()) ? Outcome::full : Outcome::failed;
        }
        offset_ += *written;
        // After a short write, the loop sends again from the new offset until the socket reports
        // would-block or an error.
        if (offset_ == front.size()) {
            bytes_ -= front.size();
            frames_.pop_front();
            offset_ = 0;
        }
    }
    return Outcome::written;
}

void OutgoingQueue::clear() noexcept {
    frames_.clear();
    offset_ = 0;
    bytes_ = 0;
}

// Only a frame that becomes the front keeps a nonzero written count; frames behind others start at
// 0.
void OutgoingQueue::append(OutgoingFrame frame, std::size_t written) {
    if (frames_.empty()) {
        offset_ = written;
    }
    bytes_ += frame.size();
    frames_.push_back(std::move(frame));
}

} // namespace platform::xpc
