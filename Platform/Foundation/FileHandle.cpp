#include "Platform/Foundation/FileHandle.hpp"

#include <unistd.h>

namespace platform {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        reset(other.release());
    }
    return *this;
}

int FileHandle::release() noexcept {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

void FileHandle::reset(int descriptor) noexcept {
    if (descriptor_ >= 0) {
        // Never retried on EINTR: Linux has released the descriptor already, and a retry could close one that
        // another thread has just been given.
        ::close(descriptor_);
    }
    descriptor_ = descriptor;
}

} // namespace platform
