#include "Platform/XPC/FrameReader.hpp"

#include "Platform/XPC/CborReader.hpp"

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

FrameReader::FrameReader() : buffer_(std::make_shared_for_overwrite<std::uint8_t[]>(bufferSize)) {}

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
    if (large_) {
        return {large_.get() + largeFilled_, largeSize_ - largeFilled_};
    }
    if (bufferSize - end_ < minimumRead) {
        makeRoomInBuffer();
    }
    return {buffer_.get() + end_, bufferSize - end_};
}

void FrameReader::commit(std::size_t count, std::vector<platform::FileHandle> descriptors) {
    if (!descriptors.empty()) {
        groups_.push_back({committed_, committed_ + count, std::move(descriptors)});
    }
    committed_ += count;
    if (large_) {
        largeFilled_ += count;
    } else {
        end_ += count;
    }
}

void FrameReader::reset() {
    large_.reset();
    lastLarge_.reset();
    groups_.clear();
    committed_ = 0;
    begin_ = end_ = 0;
    if (!isUnshared(buffer_)) {
        buffer_ = std::make_shared_for_overwrite<std::uint8_t[]>(bufferSize);
    }
}

bool FrameReader::holdsPartialFrame() const noexcept { return large_ != nullptr || end_ != begin_; }

std::optional<IncomingFrame> FrameReader::next() {
    if (large_) {
        if (largeFilled_ < largeSize_) {
            return std::nullopt;
        }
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
        CborReader::malformed("frame over the size limit");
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
        // Too large for the shared buffer: read the rest of it straight into storage of its own.
        large_ = largeStorage(length);
        largeSize_ = length;
        largeFilled_ = available - 4;
        largeBegin_ = frameBegin;
        std::memcpy(large_.get(), buffer_.get() + begin_ + 4, largeFilled_);
        begin_ = end_;
    }
    return std::nullopt;
}

std::shared_ptr<std::uint8_t[]> FrameReader::largeStorage(std::size_t size) {
    std::shared_ptr<std::uint8_t[]> storage = std::move(lastLarge_);
    lastLarge_ = nullptr;
    if (storage && isUnshared(storage) && lastLargeCapacity_ >= size && lastLargeCapacity_ / 2 <= size) {
        largeCapacity_ = lastLargeCapacity_;
        return storage;
    }
    largeCapacity_ = size;
    return std::make_shared_for_overwrite<std::uint8_t[]>(size);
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
            groups_.pop_front();
            continue;
        }
        if (group.end <= frameEnd) {
            CborReader::malformed("descriptors sent in the middle of a frame");
        }
        return; // the read began inside this frame and goes on past it: the next frame may own them
    }
}

} // namespace platform::xpc
