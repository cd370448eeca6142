/*
 * Writes each head in its shortest form: an argument under 24 goes in the initial byte, a larger
 * one in 1, 2, 4 or 8 big-endian bytes after info 24 to 27. Strings append their bytes after a
 * length head.
 */
#include "Platform/XPC/CborWriter.hpp"

namespace platform::xpc {

void CborWriter::head(std::uint8_t major, std::uint64_t argument) {
    const std::uint8_t type = static_cast<std::uint8_t>(major << 5);
    if (argument < 24) {
        out_.push_back(static_cast<std::uint8_t>(type | argument));
        return;
    }
    int length;
    std::uint8_t info;
    if (argument <= 0xff) {
        length = 1, info = 24;
    } else if (argument <= 0xffff) {
        length = 2, info = 25;
    } else if (argument <= 0xffffffffu) {
        length = 4, info = 26;
    } else {
        length = 8, info = 27;
    }
    out_.push_back(static_cast<std::uint8_t>(type | info));
    // For example 300 becomes 0x19 0x01 0x2C.
    for (int shift = (length - 1) * 8; shift >= 0; shift -= 8) {
        out_.push_back(static_cast<std::uint8_t>(argument >> shift));
    }
}

void CborWriter::integer(std::int64_t value) {
    if (value >= 0) {
        head(0, static_cast<std::uint64_t>(value));
    } else {
        // -1 - value, computed without overflow for INT64_MIN.
        head(1, ~static_cast<std::uint64_t>(value));
    }
}

void CborWriter::text(std::string_view value) {
    head(3, value.size());
    out_.insert(out_.end(), value.begin(), value.end());
}

void CborWriter::bytes(const std::uint8_t* data, std::size_t size) {
    head(2, size);
    out_.insert(out_.end(), data, data + size);
}

} // namespace platform::xpc
