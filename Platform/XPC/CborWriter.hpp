#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::xpc {

// Appends the CBOR subset of the wire format (unsigned and negative integers, byte and text strings of definite
// length, arrays, maps, false, true, null) to a byte vector, each head in its shortest form. Used by one thread at a
// time.
class CborWriter {
public:
    explicit CborWriter(std::vector<std::uint8_t>& out) noexcept : out_(out) {}

    void head(std::uint8_t major, std::uint64_t argument);
    void integer(std::int64_t value);
    void text(std::string_view value);
    void bytes(const std::uint8_t* data, std::size_t size);
    void boolean(bool value) { out_.push_back(value ? 0xf5 : 0xf4); }
    void null() { out_.push_back(0xf6); }
    void array(std::size_t count) { head(4, count); }
    void map(std::size_t count) { head(5, count); }

private:
    std::vector<std::uint8_t>& out_;
};

} // namespace platform::xpc
