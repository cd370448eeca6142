#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::xpc {

// An immutable byte buffer (NSData) as it crosses a connection. Copies share the bytes. A received byte string is
// usually a view into the frame it arrived in, kept alive by the view, so a large argument is never copied after
// the socket read; building one from a string or vector takes that storage over without copying either.
// Immutable, so any thread may read it.
class Data {
public:
    Data() noexcept = default;
    explicit Data(std::string bytes);
    explicit Data(std::vector<std::uint8_t> bytes);
    // Copies the bytes.
    static Data copying(const void* bytes, std::size_t size);
    // A view of bytes that `owner` keeps alive.
    Data(std::shared_ptr<const void> owner, const std::uint8_t* bytes, std::size_t size) noexcept
        : owner_(std::move(owner)), bytes_(bytes), size_(size) {}

    const std::uint8_t* bytes() const noexcept { return bytes_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::string_view view() const noexcept { return {reinterpret_cast<const char*>(bytes_), size_}; }
    std::span<const std::uint8_t> span() const noexcept { return {bytes_, size_}; }

    // Equal bytes, wherever they are stored.
    friend bool operator==(const Data& a, const Data& b) noexcept { return a.view() == b.view(); }

private:
    std::shared_ptr<const void> owner_;
    const std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace platform::xpc
