#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform::xpc {

// Reads the CBOR subset of the wire format from a byte range it does not own, returning strings as views into it.
// Anything outside the subset (floats, tags, indefinite lengths, undefined, invalid UTF-8 in text) and any read past
// the end throws XPCError (invalidMessage). Used by one thread at a time.
class CborReader {
public:
    CborReader(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

    struct Head {
        std::uint8_t major;     // 0 unsigned, 1 negative, 2 bytes, 3 text, 4 array, 5 map, 7 simple
        std::uint64_t argument; // the value, the length or the count; for major 7: 20 false, 21 true, 22 null
    };

    Head head();
    // The integer a head of major 0 or 1 stands for; outside int64 throws.
    static std::int64_t integer(const Head& head);
    // The content of a string whose head was just read.
    std::string_view text(const Head& head);
    std::span<const std::uint8_t> bytes(const Head& head);
    // Skips the item whose head was just read, nested items included (at most `depth` levels deep).
    void skip(const Head& head, int depth = 8);

    std::size_t offset() const noexcept { return offset_; }
    std::size_t remaining() const noexcept { return size_ - offset_; }
    bool atEnd() const noexcept { return offset_ == size_; }

    [[noreturn]] static void malformed(const char* why);

private:
    const std::uint8_t* take(std::uint64_t count);

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool isValidUTF8(std::string_view text) noexcept;

} // namespace platform::xpc
