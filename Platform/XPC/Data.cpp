/*
 * Builds Data buffers that own their bytes. The constructors move the container into a shared
 * owner, and copying() copies into a vector first.
 */
#include "Platform/XPC/Data.hpp"

#include <cstring>

namespace platform::xpc {

Data::Data(std::string bytes) {
    auto owner = std::make_shared<const std::string>(std::move(bytes));
    // The pointer is taken from the shared copy after the move, so it stays valid as long as
    // owner_ holds that copy.
    bytes_ = reinterpret_cast<const std::uint8_t*>(owner->data());
    size_ = owner->size();
    owner_ = std::move(owner);
}

Data::Data(std::vector<std::uint8_t> bytes) {
    auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    bytes_ = owner->data();
    size_ = owner->size();
    owner_ = std::move(owner);
}

Data Data::copying(const void* bytes, std::size_t size) {
    std::vector<std::uint8_t> copy(size);
    if (size != 0) {
        std::memcpy(copy.data(), bytes, size);
    }
    return Data(std::move(copy));
}

} // namespace platform::xpc
