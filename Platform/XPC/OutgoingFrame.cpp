/*
 * Builds the byte image of one outgoing frame. A 4-byte header is reserved up front, the CBOR is
 * appended after it, and each splice records where in bytes_ its external data belongs. finish
 * adds the splices to the total and writes the little-endian length. segments then lists the
 * pieces from any byte position on, so a partial write can resume.
 */
#include "Platform/XPC/OutgoingFrame.hpp"

namespace platform::xpc {

OutgoingFrame::OutgoingFrame() {
    bytes_.reserve(128);
    bytes_.resize(4); // the length, written by finish()
}

// The offset is the current end, so the data follows everything written so far, such as the
// byte-string head just before it.
void OutgoingFrame::splice(Data data) {
    splices_.push_back({bytes_.size(), std::move(data)});
}

void OutgoingFrame::finish() {
    size_ = bytes_.size();
    for (const Splice& piece : splices_) {
        size_ += piece.data.size();
    }
    // The length excludes the header. With 30 bytes in bytes_ and a 20000-byte splice, size_ is
    // 20030 and the length is 20026 (0x4E3A), stored as 3A 4E 00 00; only the low 32 bits are
    // kept.
    const std::uint64_t length = size_ - 4;
    for (int index = 0; index < 4; ++index) {
        bytes_[index] = static_cast<std::uint8_t>(length >> (8 * index));
    }
}

// Walks the frame in order: the inline run before each splice, then the splice, then the tail of
// bytes_. A piece wholly before `from` is skipped, and the piece that holds `from` is trimmed.
// With from = 10 and a first piece of 30 bytes, it yields base+10 with length 20. Empty pieces,
// and pieces past `capacity`, still advance the position.
std::size_t OutgoingFrame::segments(std::size_t from, Segment* out, std::size_t capacity) const noexcept {
    std::size_t filled = 0;
    std::size_t position = 0;   // in the whole frame
    std::size_t byteOffset = 0; // in bytes_
    auto emit = [&](const std::uint8_t* base, std::size_t length) {
        if (length == 0 || filled == capacity) {
            position += length;
            return;
        }
        if (position + length > from) {
            const std::size_t skip = from > position ? from - position : 0;
            out[filled++] = {base + skip, length - skip};
        }
        position += length;
    };
    for (const Splice& piece : splices_) {
        emit(bytes_.data() + byteOffset, piece.offset - byteOffset);
        emit(piece.data.bytes(), piece.data.size());
        byteOffset = piece.offset;
    }
    emit(bytes_.data() + byteOffset, bytes_.size() - byteOffset);
    return filled;
}

} // namespace platform::xpc
