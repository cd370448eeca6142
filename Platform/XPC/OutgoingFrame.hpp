#pragma once
#include "Platform/XPC/Data.hpp"
#include "Platform/XPC/Endpoint.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::xpc {

// One encoded frame on its way out: the 4-byte little-endian length, then the CBOR message. Large byte strings are
// not copied into it but written from their own storage (scatter-gather), and the endpoints it carries keep their
// descriptors open until the frame has been written. Built by one thread, then owned by the connection's send queue.
class OutgoingFrame {
public:
    // A byte string at least this long is written from its own storage instead of being copied into the frame.
    static constexpr std::size_t spliceThreshold = std::size_t{16} * 1024;

    OutgoingFrame();

    // The encoded bytes; a splice is written before the byte at its offset.
    std::vector<std::uint8_t>& bytes() noexcept { return bytes_; }
    void splice(Data data);
    void addEndpoint(Endpoint endpoint) { endpoints_.push_back(std::move(endpoint)); }
    // Writes the length into the header; call once the message is complete.
    void finish();

    // Header and message together.
    std::size_t size() const noexcept { return size_; }
    std::size_t messageSize() const noexcept { return size_ - 4; }
    const std::vector<Endpoint>& endpoints() const noexcept { return endpoints_; }

    struct Segment {
        const void* base;
        std::size_t length;
    };
    // Fills `out` with the pieces that follow the first `from` bytes, in order; returns how many it filled.
    std::size_t segments(std::size_t from, Segment* out, std::size_t capacity) const noexcept;

private:
    struct Splice {
        std::size_t offset = 0;
        Data data;
    };
    std::vector<std::uint8_t> bytes_;
    std::vector<Splice> splices_;
    std::vector<Endpoint> endpoints_;
    std::size_t size_ = 0;
};

} // namespace platform::xpc
