#pragma once
#include "Platform/Foundation/FileHandle.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What a file's metadata says.
struct FileAttributes {
    std::uint64_t size = 0;
    // The birth time where the file system records one, else the last modification time.
    std::chrono::system_clock::time_point creationDate;
    std::chrono::system_clock::time_point modificationDate;
    bool isDirectory = false;
    // The names the file has; 0 once it has been removed from every folder (while a descriptor keeps it alive).
    std::uint64_t linkCount = 0;
};

// The file operations the rest of the system needs, as thin wrappers of the system calls. Every failure throws a
// FileSystemError carrying errno; every descriptor handed out is close-on-exec. Stateless: any thread may call it.
//
// Some operations have a try… twin for callers to whom the system's refusal is an outcome, not an error: the file
// log, which must go on through a full disk, a removed folder, a lock held by another process or a rotation that
// another process did first, and cannot tell anyone. A twin does what its operation does and answers nothing (or
// false) where the operation would throw its FileSystemError; whatever else goes wrong (out of memory) still throws.
class FileSystem {
public:
    FileSystem() = delete;

    // Opens for writing at the end, creating the file (`mode` less the umask) when missing. Each write lands at the
    // end of the file as it is then, so appends of several processes never overwrite each other.
    static FileHandle openForAppending(const std::string& path, unsigned mode = 0666);
    static FileHandle openForReading(const std::string& path);
    // Creates the file and opens it for reading and writing; fails with EEXIST when anything is at the path already.
    static FileHandle createExclusively(const std::string& path, unsigned mode = 0666);
    static std::optional<FileHandle> tryOpenForAppending(const std::string& path, unsigned mode = 0666);
    static std::optional<FileHandle> tryCreateExclusively(const std::string& path, unsigned mode = 0666);

    // Writes all bytes, completing short writes and retrying interrupted ones. On an O_APPEND descriptor one call
    // writes the whole text in one write(2) unless the kernel cuts it short (full disk, signal).
    static void writeAll(const FileHandle& file, std::string_view bytes);
    // As writeAll, on an O_APPEND descriptor, for texts that must not be cut: when the kernel takes only a part and
    // the rest then fails (a full disk, a file-size limit), the part is cut off the file again before the error is
    // thrown, so that the next text appended does not continue it. A part that other writers have appended after
    // is left alone: cutting it would cut theirs.
    static void appendAll(const FileHandle& file, std::string_view bytes);
    static bool tryAppendAll(const FileHandle& file, std::string_view bytes);
    // The size of the file the descriptor refers to, wherever that file has been moved since it was opened.
    static std::uint64_t size(const FileHandle& file);
    // The same size, the cheap way: moves the descriptor's offset to the end of its file and answers where that is
    // (one lseek(2), no metadata copied out). For descriptors whose offset does not matter: an O_APPEND descriptor
    // writes at the end whatever its offset. Fails (ESPIPE) on a pipe or socket.
    static std::uint64_t seekToEnd(const FileHandle& file);
    static std::optional<std::uint64_t> trySeekToEnd(const FileHandle& file);

    // The attributes of what the path leads to: a symbolic link is followed.
    static FileAttributes attributesOfItem(const std::string& path);
    // The attributes of the entry at the path itself: a symbolic link's own, never its target's.
    static FileAttributes attributesOfEntry(const std::string& path);
    static std::optional<FileAttributes> tryAttributesOfItem(const std::string& path);
    static std::optional<FileAttributes> tryAttributesOfEntry(const std::string& path);
    // The attributes of the file the descriptor refers to, wherever it has been moved since, also once removed.
    static FileAttributes attributesOfFile(const FileHandle& file);
    static std::optional<FileAttributes> tryAttributesOfFile(const FileHandle& file);
    // True when anything (also a dangling symbolic link) is at the path.
    static bool fileExists(const std::string& path);
    // Each folder made gets `mode` less the umask; folders that exist already are left as they are. With
    // intermediate folders, an existing folder at the path is no error.
    static void createDirectory(const std::string& path, bool withIntermediateDirectories, unsigned mode = 0777);
    static bool tryCreateDirectory(const std::string& path, bool withIntermediateDirectories, unsigned mode = 0777);
    // Renames, failing with EEXIST instead of replacing a file already at the destination.
    static void moveItemWithoutReplacing(const std::string& from, const std::string& to);
    static bool tryMoveItemWithoutReplacing(const std::string& from, const std::string& to);
    // Removes a file (never a folder).
    static void removeFile(const std::string& path);
    static bool tryRemoveFile(const std::string& path);
    // Removes whatever is at the path: a file, a symbolic link (never what it points to), or a folder with
    // everything in it. No link is ever followed, also not inside the folder, nor one put in place of an entry while
    // the removal runs. On failure, what could be removed is gone and the rest stays.
    static void removeItem(const std::string& path);
    static bool tryRemoveItem(const std::string& path);
    // Replaces the file at the path with the bytes so that a reader sees either the old file or the whole new one,
    // never a part: the bytes go to a new file beside it (with the mode, less the umask), reach the disk, and are
    // then renamed over the path. On failure the old file is untouched and the new one removed.
    static void writeAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0666);
    // The names of the entries of a folder, hidden ones included, without "." and "..", in no particular order.
    static std::vector<std::string> contentsOfDirectory(const std::string& path);
    static std::optional<std::vector<std::string>> tryContentsOfDirectory(const std::string& path);

    // `base` followed by the component `name`, with exactly one slash between them.
    static std::string appendingPathComponent(std::string_view base, std::string_view name);
};

} // namespace platform
