#pragma once
#include "Platform/Foundation/FileHandle.hpp"
#include "Platform/XPC/FlowLimits.hpp"
#include "Platform/XPC/UnfinishedFrames.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace platform::xpc {

// A complete frame: its message bytes (without the length) and the descriptors sent with it, in order.
struct IncomingFrame {
    std::shared_ptr<const void> owner; // keeps `bytes` alive
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    // The size of the storage `owner` holds: a small value shared from a large buffer is better copied.
    std::size_t storageSize = 0;
    std::vector<platform::FileHandle> descriptors;
};

// Cuts the byte stream of one connection into frames (4-byte little-endian length, then that many bytes) and gives
// each frame the descriptors that arrived with its first byte. The socket reads straight into the reader's storage:
// small frames share a 64 KiB buffer, a larger frame gets a buffer of its own size, and frames are handed out as views
// into that storage, so a byte string is never copied after the read. A large frame's storage grows as its bytes
// arrive, never to the length it announces, with the growth granted by the process's account of unfinished frames;
// the descriptors a frame may carry are capped. Pure logic without I/O, so it can be fuzzed; owned by one connection
// and used only on its strand.
class FrameReader {
public:
    static constexpr std::size_t maximumMessageSize = FlowLimits::maximumMessageSize;
    static constexpr std::size_t bufferSize = std::size_t{64} * 1024;
    // The largest frame storage kept for the next large frame once its frame is let go of.
    static constexpr std::size_t reusedStorageLimit = std::size_t{4} * 1024 * 1024;
    // The first storage of a large frame that has not arrived yet.
    static constexpr std::size_t firstLargeCapacity = std::size_t{256} * 1024;

    explicit FrameReader(UnfinishedFrames& account = UnfinishedFrames::process());
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // `room` is called (on any thread) when storage refused earlier may be granted now; `shed` when the process is
    // short of descriptors and this reader parks the most.
    void setCallbacks(std::function<void()> room, std::function<void()> shed);

    // Where the next bytes read from the socket go; empty while the process's account refuses the frame more storage
    // (the `room` callback then says when to try again).
    std::span<std::uint8_t> prepare();
    // `count` bytes were read into the span of prepare(), with these descriptors attached. Throws XPCError
    // (invalidMessage) when more descriptors wait than one frame may carry.
    void commit(std::size_t count, std::vector<platform::FileHandle> descriptors);
    // The next complete frame, if any. Throws XPCError (invalidMessage) for a length over the limit and for
    // descriptors that did not arrive with the first byte of a frame.
    std::optional<IncomingFrame> next();
    // True while part of a frame has arrived.
    bool holdsPartialFrame() const noexcept;
    // Forgets everything received (the socket is gone), closing descriptors no frame took.
    void reset();

private:
    struct DescriptorGroup {
        std::uint64_t begin; // stream offsets of the bytes of the read they came with
        std::uint64_t end;
        std::vector<platform::FileHandle> descriptors;
    };
    void claimDescriptors(IncomingFrame& frame, std::uint64_t frameBegin, std::uint64_t frameEnd);
    void makeRoomInBuffer();
    // Moves the large frame that begins in buffer_ into storage of its own; false when no storage is granted.
    bool startLarge();
    // Grows the large frame's storage for the bytes still to come; false when no storage is granted.
    bool growLarge();
    bool grant(std::size_t bytes);
    void giveBack(std::size_t bytes);
    void noteDescriptors(std::size_t added, std::size_t released);

    UnfinishedFrames& account_;
    std::function<void()> room_;
    std::function<void()> shed_;
    std::size_t granted_ = 0;         // storage of the unfinished large frame, as counted in account_
    std::size_t heldDescriptors_ = 0; // descriptors in groups_

    std::shared_ptr<std::uint8_t[]> buffer_;
    std::size_t begin_ = 0; // unconsumed bytes of buffer_ are [begin_, end_)
    std::size_t end_ = 0;
    // A frame too large for buffer_, filled in place until complete.
    std::shared_ptr<std::uint8_t[]> large_;
    std::size_t largeSize_ = 0;
    std::size_t largeCapacity_ = 0;
    std::size_t largeFilled_ = 0;
    std::uint64_t largeBegin_ = 0;
    // The storage of the last large frame: reused for the next one if nothing holds it by then, which spares a
    // peer that keeps sending large payloads the page faults of fresh memory each time.
    std::shared_ptr<std::uint8_t[]> lastLarge_;
    std::size_t lastLargeCapacity_ = 0;
    std::uint64_t committed_ = 0; // bytes received in all
    std::deque<DescriptorGroup> groups_;
};

} // namespace platform::xpc
