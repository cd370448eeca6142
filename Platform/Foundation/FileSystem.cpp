#include "Platform/Foundation/FileSystem.hpp"

#include "Platform/Foundation/FileSystemError.hpp"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Reads errno before anything else can touch it.
[[noreturn]] void fail(const char* operation, const std::string& path) {
    const int error = errno;
    throw FileSystemError(error, operation, path);
}

[[noreturn]] void failOnDescriptor(const char* operation, const FileHandle& file) {
    const int error = errno;
    throw FileSystemError(error, operation, "descriptor " + std::to_string(file.descriptor()));
}

// open(2), retried when interrupted: the descriptor, or -1 with errno set.
int openDescriptor(const std::string& path, int flags, unsigned mode) {
    for (;;) {
        const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        if (descriptor >= 0 || errno != EINTR) {
            return descriptor;
        }
    }
}

FileHandle openRetrying(const std::string& path, int flags, unsigned mode, const char* operation) {
    const int descriptor = openDescriptor(path, flags, mode);
    if (descriptor < 0) {
        fail(operation, path);
    }
    return FileHandle(descriptor);
}

std::optional<FileHandle> tryOpening(const std::string& path, int flags, unsigned mode) {
    const int descriptor = openDescriptor(path, flags, mode);
    if (descriptor < 0) {
        return std::nullopt;
    }
    return FileHandle(descriptor);
}

// The twins of the operations that take several system calls: the operation itself, with its refusal as the answer.
template <typename Operation> bool succeeds(Operation&& operation) {
    try {
        operation();
        return true;
    } catch (const FileSystemError&) {
        return false;
    }
}

// One write(2), retried when interrupted before it wrote anything; how many bytes it took.
std::size_t writeSome(const FileHandle& file, std::string_view bytes) {
    for (;;) {
        const ssize_t written = ::write(file.descriptor(), bytes.data(), bytes.size());
        if (written >= 0) {
            return static_cast<std::size_t>(written);
        }
        if (errno != EINTR) {
            failOnDescriptor("write", file);
        }
    }
}

// statx(2) of a path: 0, or -1 with errno set.
int statPath(const std::string& path, int flags, struct statx& status) {
    return ::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT | flags, STATX_BASIC_STATS | STATX_BTIME, &status);
}

std::chrono::system_clock::time_point timePoint(const struct statx_timestamp& stamp) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
}

FileAttributes attributesOf(const struct statx& status) {
    FileAttributes attributes;
    attributes.size = status.stx_size;
    attributes.modificationDate = timePoint(status.stx_mtime);
    attributes.creationDate =
        (status.stx_mask & STATX_BTIME) != 0 ? timePoint(status.stx_btime) : attributes.modificationDate;
    attributes.isDirectory = S_ISDIR(status.stx_mode);
    attributes.linkCount = status.stx_nlink;
    return attributes;
}

// A folder's stream over its open descriptor, which it then owns; on failure the descriptor is closed.
DIR* openDirectory(int descriptor, const std::string& path) {
    DIR* directory = ::fdopendir(descriptor);
    if (directory == nullptr) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        fail("opendir", path);
    }
    return directory;
}

// The names of the folder's entries but "." and "..", read to the end; when the reading fails the folder is closed.
std::vector<std::string> entryNames(DIR* directory, const std::string& path) {
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    if (errno != 0) {
        const int error = errno;
        ::closedir(directory);
        errno = error;
        fail("readdir", path);
    }
    return names;
}

// Empties the open folder (and closes it): every entry is removed relative to the folder's descriptor, and a
// subfolder is entered only through a descriptor opened without following links, so nothing outside is touched
// however the tree changes meanwhile.
void removeContents(int folder, const std::string& path) {
    DIR* directory = openDirectory(folder, path);
    // The names first: entries removed while the folder is read may make the reading skip others.
    const std::vector<std::string> names = entryNames(directory, path);
    const auto closeAndFail = [&](int error, const char* operation, const std::string& where) {
        ::closedir(directory);
        errno = error;
        fail(operation, where);
    };
    const int descriptor = ::dirfd(directory);
    for (const std::string& name : names) {
        if (::unlinkat(descriptor, name.c_str(), 0) == 0) {
            continue;
        }
        const std::string entryPath = path + "/" + name;
        if (errno != EISDIR && errno != EPERM) {
            closeAndFail(errno, "unlink", entryPath);
        }
        const int child = ::openat(descriptor, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            closeAndFail(errno, "open", entryPath);
        }
        try {
            removeContents(child, entryPath);
        } catch (...) {
            ::closedir(directory);
            throw;
        }
        if (::unlinkat(descriptor, name.c_str(), AT_REMOVEDIR) != 0) {
            closeAndFail(errno, "rmdir", entryPath);
        }
    }
    ::closedir(directory);
}

} // namespace

FileHandle FileSystem::openForAppending(const std::string& path, unsigned mode) {
    return openRetrying(path, O_WRONLY | O_APPEND | O_CREAT, mode, "open");
}

FileHandle FileSystem::openForReading(const std::string& path) {
    return openRetrying(path, O_RDONLY, 0, "open");
}

FileHandle FileSystem::createExclusively(const std::string& path, unsigned mode) {
    return openRetrying(path, O_RDWR | O_CREAT | O_EXCL, mode, "create");
}

std::optional<FileHandle> FileSystem::tryOpenForAppending(const std::string& path, unsigned mode) {
    return tryOpening(path, O_WRONLY | O_APPEND | O_CREAT, mode);
}

std::optional<FileHandle> FileSystem::tryCreateExclusively(const std::string& path, unsigned mode) {
    return tryOpening(path, O_RDWR | O_CREAT | O_EXCL, mode);
}

void FileSystem::writeAll(const FileHandle& file, std::string_view bytes) {
    while (!bytes.empty()) {
        bytes.remove_prefix(writeSome(file, bytes));
    }
}

void FileSystem::appendAll(const FileHandle& file, std::string_view bytes) {
    // Where the text written so far lies, learnt only once a write has been cut short: an O_APPEND write leaves the
    // offset just after what it wrote.
    off_t start = -1;
    off_t end = -1;
    bool inOnePiece = true;
    while (!bytes.empty()) {
        std::size_t written = 0;
        try {
            written = writeSome(file, bytes);
        } catch (const FileSystemError&) {
            struct stat status {};
            if (start >= 0 && inOnePiece && ::fstat(file.descriptor(), &status) == 0 && status.st_size == end) {
                // Another writer could append between the fstat and the cut; the window is two system calls on a
                // disk that is full, and the alternative is a torn line for certain.
                if (::ftruncate(file.descriptor(), start) != 0) {
                    // The part stays; the write's own error is the one to report.
                }
            }
            throw;
        }
        bytes.remove_prefix(written);
        if (!bytes.empty() || start >= 0) {
            const off_t after = ::lseek(file.descriptor(), 0, SEEK_CUR);
            const off_t before = after - static_cast<off_t>(written);
            inOnePiece = inOnePiece && after >= 0 && (start < 0 || before == end);
            start = start < 0 ? before : start;
            end = after;
        }
    }
}

bool FileSystem::tryAppendAll(const FileHandle& file, std::string_view bytes) {
    return succeeds([&] { appendAll(file, bytes); });
}

std::uint64_t FileSystem::size(const FileHandle& file) {
    struct stat status {};
    if (::fstat(file.descriptor(), &status) != 0) {
        failOnDescriptor("fstat", file);
    }
    return static_cast<std::uint64_t>(status.st_size);
}

std::uint64_t FileSystem::seekToEnd(const FileHandle& file) {
    const off_t end = ::lseek(file.descriptor(), 0, SEEK_END);
    if (end < 0) {
        failOnDescriptor("lseek", file);
    }
    return static_cast<std::uint64_t>(end);
}

std::optional<std::uint64_t> FileSystem::trySeekToEnd(const FileHandle& file) {
    const off_t end = ::lseek(file.descriptor(), 0, SEEK_END);
    if (end < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(end);
}

FileAttributes FileSystem::attributesOfItem(const std::string& path) {
    struct statx status {};
    if (statPath(path, 0, status) != 0) {
        fail("statx", path);
    }
    return attributesOf(status);
}

FileAttributes FileSystem::attributesOfEntry(const std::string& path) {
    struct statx status {};
    if (statPath(path, AT_SYMLINK_NOFOLLOW, status) != 0) {
        fail("statx", path);
    }
    return attributesOf(status);
}

std::optional<FileAttributes> FileSystem::tryAttributesOfItem(const std::string& path) {
    struct statx status {};
    if (statPath(path, 0, status) != 0) {
        return std::nullopt;
    }
    return attributesOf(status);
}

std::optional<FileAttributes> FileSystem::tryAttributesOfEntry(const std::string& path) {
    struct statx status {};
    if (statPath(path, AT_SYMLINK_NOFOLLOW, status) != 0) {
        return std::nullopt;
    }
    return attributesOf(status);
}

FileAttributes FileSystem::attributesOfFile(const FileHandle& file) {
    struct statx status {};
    if (::statx(file.descriptor(), "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
                &status) != 0) {
        failOnDescriptor("statx", file);
    }
    return attributesOf(status);
}

std::optional<FileAttributes> FileSystem::tryAttributesOfFile(const FileHandle& file) {
    struct statx status {};
    if (::statx(file.descriptor(), "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
                &status) != 0) {
        return std::nullopt;
    }
    return attributesOf(status);
}

bool FileSystem::fileExists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

void FileSystem::createDirectory(const std::string& path, bool withIntermediateDirectories, unsigned mode) {
    if (!withIntermediateDirectories) {
        if (::mkdir(path.c_str(), mode) != 0) {
            fail("mkdir", path);
        }
        return;
    }
    // Parents first, each tolerated when another process made it in the meantime.
    std::size_t position = 0;
    while (position != std::string::npos) {
        position = path.find('/', position + 1);
        const std::string prefix = path.substr(0, position);
        if (prefix.empty() || prefix == "/") {
            continue;
        }
        if (::mkdir(prefix.c_str(), mode) != 0) {
            const int error = errno;
            struct stat status {};
            if (error == EEXIST && ::stat(prefix.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
                continue;
            }
            errno = error;
            fail("mkdir", prefix);
        }
    }
}

bool FileSystem::tryCreateDirectory(const std::string& path, bool withIntermediateDirectories, unsigned mode) {
    return succeeds([&] { createDirectory(path, withIntermediateDirectories, mode); });
}

void FileSystem::moveItemWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        fail("rename", from);
    }
    // A file system without RENAME_NOREPLACE: link(2) refuses an existing destination just the same.
    if (::link(from.c_str(), to.c_str()) != 0) {
        fail("link", from);
    }
    if (::unlink(from.c_str()) != 0) {
        fail("unlink", from);
    }
}

bool FileSystem::tryMoveItemWithoutReplacing(const std::string& from, const std::string& to) {
    return succeeds([&] { moveItemWithoutReplacing(from, to); });
}

void FileSystem::removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) {
        fail("unlink", path);
    }
}

bool FileSystem::tryRemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

void FileSystem::removeItem(const std::string& path) {
    if (::unlink(path.c_str()) == 0) {
        return;
    }
    const int error = errno;
    if (error != EISDIR && error != EPERM) {
        errno = error;
        fail("unlink", path);
    }
    // A folder, or it was one a moment ago: opened without following a link, so a link put in its place fails here
    // rather than leading elsewhere.
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        if (errno == ENOTDIR || errno == ELOOP) {
            // Not a folder after all: the unlink's own refusal is the answer.
            errno = error;
            fail("unlink", path);
        }
        fail("open", path);
    }
    removeContents(folder, path);
    if (::rmdir(path.c_str()) != 0) {
        fail("rmdir", path);
    }
}

bool FileSystem::tryRemoveItem(const std::string& path) {
    return succeeds([&] { removeItem(path); });
}

void FileSystem::writeAtomically(const std::string& path, std::string_view bytes, unsigned mode) {
    // A random suffix: two processes may write the same file at once, and each must own its temporary file.
    thread_local std::mt19937_64 random{std::random_device{}()};
    FileHandle file;
    std::string temporary;
    for (int attempt = 0;; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
        temporary = path + suffix;
        try {
            file = createExclusively(temporary, mode);
            break;
        } catch (const FileSystemError& error) {
            if (error.code() != EEXIST || attempt == 8) {
                throw;
            }
        }
    }
    try {
        writeAll(file, bytes);
        if (::fdatasync(file.descriptor()) != 0) {
            failOnDescriptor("fdatasync", file);
        }
        file.reset();
        if (::rename(temporary.c_str(), path.c_str()) != 0) {
            fail("rename", temporary);
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

std::vector<std::string> FileSystem::contentsOfDirectory(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        fail("opendir", path);
    }
    DIR* directory = openDirectory(descriptor, path);
    std::vector<std::string> names = entryNames(directory, path);
    ::closedir(directory);
    return names;
}

std::optional<std::vector<std::string>> FileSystem::tryContentsOfDirectory(const std::string& path) {
    std::optional<std::vector<std::string>> names;
    succeeds([&] { names = contentsOfDirectory(path); });
    return names;
}

std::string FileSystem::appendingPathComponent(std::string_view base, std::string_view name) {
    if (base.empty()) {
        return std::string(name);
    }
    std::string path(base);
    if (path.back() != '/') {
        path += '/';
    }
    while (!name.empty() && name.front() == '/') {
        name.remove_prefix(1);
    }
    path += name;
    return path;
}

} // namespace platform
