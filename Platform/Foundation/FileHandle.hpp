#pragma once

namespace platform {

// Sole owner of one open file descriptor; closes it when destroyed. Every descriptor FileSystem hands out is
// close-on-exec. Not thread-safe: one owner (an actor or a single thread) uses it at a time.
class FileHandle {
public:
    FileHandle() noexcept = default;
    explicit FileHandle(int descriptor) noexcept : descriptor_(descriptor) {}
    FileHandle(FileHandle&& other) noexcept : descriptor_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { reset(); }

    int descriptor() const noexcept { return descriptor_; }
    bool isOpen() const noexcept { return descriptor_ >= 0; }
    explicit operator bool() const noexcept { return isOpen(); }

    // Gives up ownership without closing.
    int release() noexcept;
    // Closes the descriptor held (a failed close is ignored: the descriptor is gone either way on Linux).
    void reset(int descriptor = -1) noexcept;

private:
    int descriptor_ = -1;
};

} // namespace platform
