#include "Platform/XPC/FrameReader.hpp"

#include "Platform/XPC/XPCError.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace platform::xpc {

namespace {

// Below this much free space at the end of the buffer, the unconsumed bytes are moved to its start first.
constexpr std::size_t minimumRead = 4096;

std::uint32_t readLength(const std::uint8_t* bytes) noexcept {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

} // namespace

FrameReader::FrameReader(UnfinishedFrames& account)
    : account_(account), buffer_(std::make_shared_for_overwrite<std::uint8_t[]>(bufferSize)) {}

FrameReader::~FrameReader() {
    account_.forget(this);
}

void FrameReader::setCallbacks(std::function<void()> room, std::function<void()> shed) {
    room_ = std::move(room);
    shed_ = std::move(shed);
}

namespace {

// True when `storage` is held by nobody else, ordered after the last reads of whoever held it before, so it may be
// written again.
bool isUnshared(const std::shared_ptr<std::uint8_t[]>& storage) noexcept {
    if (storage.use_count() != 1) {
        return false;
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

} // namespace

void FrameReader::makeRoomInBuffer() {
    const std::size_t pending = end_ - begin_;
    if (isUnshared(buffer_)) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, pending);
    } else {
        // Frames handed out earlier still point into this buffer: leave it to them.
        auto fresh = std::make_shared_for_overwrite<std::uint8_t[]>(bufferSize);
        std::memcpy(fresh.get(), buffer_.get() + begin_, pending);
        buffer_ = std::move(fresh);
    }
    begin_ = 0;
    end_ = pending;
}

std::span<std::uint8_t> FrameReader::prepare() {
    if (!large_ && end_ - begin_ >= 4 && 4 + std::size_t{readLength(buffer_.get() + begin_)} > bufferSize &&
        readLength(buffer_.get() + begin_) <= maximumMessageSize) {
        // A large frame whose storage was refused before: the buffer holds its first bytes and has no room for more.
        if (!startLarge()) {
            return {};
        }
    }
    if (large_) {
        if (largeFilled_ == largeCapacity_ && !growLarge()) {
            return {};
        }
        // Never past the frame's end, so a read takes no byte (nor descriptor) of the next frame.
        return {large_.get() + largeFilled_, std::min(largeCapacity_, largeSize_) - largeFilled_};
    }
    if (bufferSize - end_ < minimumRead) {
        makeRoomInBuffer();
    }
    return {buffer_.get() + end_, bufferSize - end_};
}

void FrameReader::commit(std::size_t count, std::vector<platform::FileHandle> descriptors) {
    const std::size_t received = descriptors.size();
    if (received != 0) {
        groups_.push_back({committed_, committed_ + count, std::move(descriptors)});
        noteDescriptors(received, 0);
    }
    committed_ += count;
    if (large_) {
        largeFilled_ += count;
    } else {
        end_ += count;
    }
    // Complete frames take theirs before the next read, so more than one frame's worth is held only by a peer that
    // parks descriptors in a frame it does not finish.
    if (heldDescriptors_ > FlowLimits::maximumDescriptorsPerFrame) {
        throw XPCError::malformedMessage("more descriptors than a frame may carry");
    }
}

bool FrameReader::grant(std::size_t bytes) {
    if (!account_.grow(this, bytes, room_)) {
        return false;
    }
    granted_ += bytes;
    return true;
}

void FrameReader::giveBack(std::size_t bytes) {
    granted_ -= bytes;
    account_.shrink(this, bytes);
}

void FrameReader::noteDescriptors(std::size_t added, std::size_t released) {
    if (added != 0) {
        heldDescriptors_ += added;
        account_.holdDescriptors(this, added, shed_);
    }
    if (released != 0) {
        heldDescriptors_ -= released;
        account_.releaseDescriptors(this, released);
    }
}

void FrameReader::reset() {
    large_.reset();
    lastLarge_.reset();
    // Forgotten rather than given back piecemeal: a wait for storage this reader may have left is void now.
    account_.forget(this);
    granted_ = 0;
    heldDescriptors_ = 0;
    groups_.clear();
    committed_ = 0;
    begin_ = end_ = 0;
    if (!isUnshared(buffer_)) {
        buffer_ = std::make_shared_for_overwrite<std::uint8_t[]>(bufferSize);
    }
}

bool FrameReader::holdsPartialFrame() const noexcept {
    return large_ != nullptr || end_ != begin_;
}

std::optional<IncomingFrame> FrameReader::next() {
    if (large_) {
        if (largeFilled_ < largeSize_) {
            return std::nullopt;
        }
        giveBack(granted_); // no longer unfinished: the frame's holder answers for it now
        IncomingFrame frame;
        frame.bytes = large_.get();
        frame.size = largeSize_;
        frame.storageSize = largeCapacity_;
        frame.owner = large_;
        if (largeCapacity_ <= reusedStorageLimit) {
            lastLarge_ = std::move(large_);
            lastLargeCapacity_ = largeCapacity_;
        }
        large_ = nullptr;
        claimDescriptors(frame, largeBegin_, largeBegin_ + 4 + largeSize_);
        return frame;
    }
    const std::size_t available = end_ - begin_;
    if (available < 4) {
        if (available == 0 && isUnshared(buffer_)) {
            begin_ = end_ = 0;
        }
        return std::nullopt;
    }
    const std::size_t length = readLength(buffer_.get() + begin_);
    if (length > maximumMessageSize) {
        throw XPCError::malformedMessage("frame over the size limit");
    }
    const std::uint64_t frameBegin = committed_ - available;
    if (4 + length <= available) {
        IncomingFrame frame;
        frame.bytes = buffer_.get() + begin_ + 4;
        frame.size = length;
        frame.storageSize = bufferSize;
        frame.owner = buffer_;
        begin_ += 4 + length;
        claimDescriptors(frame, frameBegin, frameBegin + 4 + length);
        return frame;
    }
    if (4 + length > bufferSize) {
        startLarge(); // refused, prepare() asks again
    }
    return std::nullopt;
}

bool FrameReader::startLarge() {
    // Too large for the shared buffer: the rest of it is read straight into storage of its own, which grows as the
    // bytes come, so an announced length costs nothing until the bytes are there.
    const std::size_t available = end_ - begin_;
    const std::size_t length = readLength(buffer_.get() + begin_);
    const std::size_t filled = available - 4;
    std::shared_ptr<std::uint8_t[]> storage;
    std::size_t capacity;
    if (lastLarge_ && isUnshared(lastLarge_) && lastLargeCapacity_ >= filled) {
        capacity = lastLargeCapacity_;
        if (!grant(capacity)) {
            return false;
        }
        storage = std::move(lastLarge_);
        lastLarge_ = nullptr;
    } else {
        capacity = std::min(length, std::max(firstLargeCapacity, 2 * filled));
        if (!grant(capacity)) {
            return false;
        }
        lastLarge_ = nullptr;
        storage = std::make_shared_for_overwrite<std::uint8_t[]>(capacity);
    }
    large_ = std::move(storage);
    largeCapacity_ = capacity;
    largeSize_ = length;
    largeFilled_ = filled;
    largeBegin_ = committed_ - available;
    std::memcpy(large_.get(), buffer_.get() + begin_ + 4, filled);
    begin_ = end_;
    return true;
}

bool FrameReader::growLarge() {
    // Doubling keeps the bytes copied while growing below the frame's own size.
    const std::size_t capacity = std::min(largeSize_, std::max(firstLargeCapacity, 2 * largeCapacity_));
    if (!grant(capacity - largeCapacity_)) {
        return false;
    }
    auto fresh = std::make_shared_for_overwrite<std::uint8_t[]>(capacity);
    std::memcpy(fresh.get(), large_.get(), largeFilled_);
    large_ = std::move(fresh);
    largeCapacity_ = capacity;
    return true;
}

void FrameReader::claimDescriptors(IncomingFrame& frame, std::uint64_t frameBegin, std::uint64_t frameEnd) {
    // The kernel hands descriptors out with the read that takes the first byte of the write they were sent with, and
    // ends that read there. A sender writes a frame with descriptors in its own write, starting at the frame's first
    // byte; so descriptors belong to the last frame that begins within the bytes of the read they came with.
    while (!groups_.empty()) {
        DescriptorGroup& group = groups_.front();
        if (group.begin >= frameEnd) {
            return; // they came with a later frame
        }
        if (frameBegin >= group.begin && frameBegin < group.end) {
            if (frameEnd < group.end) {
                return; // a later frame also begins within that read and owns them
            }
            for (auto& descriptor : group.descriptors) {
                frame.descriptors.push_back(std::move(descriptor));
            }
            noteDescriptors(0, group.descriptors.size());
            groups_.pop_front();
            if (frame.descriptors.size() > FlowLimits::maximumDescriptorsPerFrame) {
                throw XPCError::malformedMessage("more descriptors than a frame may carry");
            }
            continue;
        }
        if (group.end <= frameEnd) {
            throw XPCError::malformedMessage("descriptors sent in the middle of a frame");
        }
        return; // the read began inside this frame and goes on past it: the next frame may own them
    }
}

} // namespace platform::xpc
