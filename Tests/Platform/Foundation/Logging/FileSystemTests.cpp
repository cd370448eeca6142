/*
 * Tests FileSystem, its try twins, FileHandle and FileSystemError against a real temporary
 * directory. The small helpers read and write whole files, turn std::errc into the integer code
 * that FileSystemError carries, and read a descriptor's open flags from /proc. expectFailure runs
 * an operation and requires a FileSystemError with the expected POSIX code and domain. The cases
 * cover append semantics across descriptors, sizes and seeks that follow the open file after it is
 * renamed, exclusive creation, moves that never replace an existing file, listing, attributes with
 * and without following links, directory creation modes under a fixed umask, recursive removal
 * that leaves link targets alone, and how each throwing operation matches its non-throwing twin.
 */
#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/FileSystemError.hpp"
#include "Tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Creates or truncates the file; the temporary stream is flushed and closed at the end of the
// statement.
void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// On the POSIX platforms these tests use, std::errc values equal the errno codes that
// FileSystemError::code() is compared with.
int errorCode(std::errc error) {
    return static_cast<int>(error);
}

// The open flags of a descriptor of this process, as the kernel reports them (octal).
unsigned long openFlags(const FileHandle& file) {
    // fdinfo lists lines such as "flags: 02100001"; reading pairs of words until the key "flags:"
    // matches picks out the octal value.
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(file.descriptor()));
    std::string key;
    std::string value;
    while (info >> key >> value) {
        if (key == "flags:") {
            return std::stoul(value, nullptr, 8);
        }
    }
    // Returns 0 when no flags line is found, which makes the close-on-exec checks fail instead of
    // passing.
    return 0;
}

// The flag bit the close-on-exec test expects to find set in openFlags.
constexpr unsigned long kCloseOnExec = 02000000;

// Any exception other than FileSystemError is not caught here and fails the test on its own.
template <typename Operation> void expectFailure(Operation operation, std::errc expected) {
    try {
        operation();
        // Reached only when the operation returned, so a silent success is reported as a failure.
        ADD_FAILURE() << "no error thrown";
    } catch (const FileSystemError& error) {
        // The description is printed on a mismatch, so a wrong code shows which operation and path
        // failed.
        EXPECT_EQ(error.code(), errorCode(expected)) << error.localizedDescription();
        EXPECT_EQ(error.domain(), "NSPOSIXErrorDomain");
    }
}

class FileSystemTest : public testing::Test {
protected:
    TemporaryDirectory folder_{"quillon-fs"};
};

TEST_F(FileSystemTest, AppendingDescriptorsNeverOverwriteEachOther) {
    const std::string path = folder_.file("log");
    const FileHandle first = FileSystem::openForAppending(path);
    const FileHandle second = FileSystem::openForAppending(path);
    FileSystem::writeAll(first, "one\n");
    FileSystem::writeAll(second, "two\n");
    FileSystem::writeAll(first, "three\n");
    EXPECT_EQ(contents(path), "one\ntwo\nthree\n");
    // 14 bytes is "one\n" + "two\n" + "three\n" (4 + 4 + 6); both descriptors see every append, so
    // writes land at the end rather than at each descriptor's own offset.
    EXPECT_EQ(FileSystem::size(second), 14u);
}

TEST_F(FileSystemTest, SizeIsThatOfTheOpenFileAfterItWasMoved) {
    const std::string path = folder_.file("log");
    const FileHandle file = FileSystem::openForAppending(path);
    FileSystem::writeAll(file, "0123456789");
    fs::rename(path, folder_.file("moved"));
    // A new 100-byte file now sits at the old path; size() must still report the 10-byte file the
    // handle points to.
    put(path, std::string(100, 'x'));
    EXPECT_EQ(FileSystem::size(file), 10u);
    FileSystem::writeAll(file, "ab");
    EXPECT_EQ(contents(folder_.file("moved")), "0123456789ab");
}

TEST_F(FileSystemTest, WriteAllWritesLargeBuffersWhole) {
    const std::string path = folder_.file("big");
    // 8 MiB is more than a single write is likely to take, so writeAll must loop over partial
    // writes.
    std::string bytes(8 << 20, '\0');
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // index * 31 % 251 gives a pattern that does not repeat on 256-byte boundaries, so a
        // dropped or repeated chunk shows up in the comparison.
        bytes[index] = static_cast<char>(index * 31 % 251);
    }
    {
        const FileHandle file = FileSystem::openForAppending(path);
        FileSystem::writeAll(file, bytes);
    }
    EXPECT_TRUE(contents(path) == bytes);
}

TEST_F(FileSystemTest, EveryDescriptorIsCloseOnExec) {
    const std::string path = folder_.file("file");
    // Each handle is a temporary that lives until the end of its full expression, so its
    // descriptor is still open while its flags are read.
    EXPECT_NE(openFlags(FileSystem::openForAppending(path)) & kCloseOnExec, 0u);
    EXPECT_NE(openFlags(FileSystem::openForReading(path)) & kCloseOnExec, 0u);
    EXPECT_NE(openFlags(FileSystem::createExclusively(folder_.file("lock"))) & kCloseOnExec, 0u);
}

TEST_F(FileSystemTest, ExclusiveCreationSucceedsOnlyOnce) {
    const std::string path = folder_.file("lock");
    const FileHandle lock = FileSystem::createExclusively(path);
    EXPECT_TRUE(lock.isOpen());
    // The first handle is still open here; the second attempt fails because the file exists, not
    // because of a lock.
    expectFailure([&] { FileSystem::createExclusively(path); }, std::errc::file_exists);
}

TEST_F(FileSystemTest, MoveNeverReplacesAnExistingFile) {
    put(folder_.file("from"), "from");
    put(folder_.file("to"), "to");
    // A failed move must leave both files untouched, as the next two checks confirm.
    expectFailure([&] { FileSystem::moveItemWithoutReplacing(folder_.file("from"), folder_.file("to")); },
                  std::errc::file_exists);
    EXPECT_EQ(contents(folder_.file("from")), "from");
    EXPECT_EQ(contents(folder_.file("to")), "to");

    FileSystem::moveItemWithoutReplacing(folder_.file("from"), folder_.file("free"));
    EXPECT_FALSE(fs::exists(folder_.file("from")));
    EXPECT_EQ(contents(folder_.file("free")), "from");
}

TEST_F(FileSystemTest, ListingShowsHiddenEntriesButNotDots) {
    put(folder_.file(".hidden"), "");
    put(folder_.file("plain.log"), "");
    fs::create_directory(folder_.file("sub"));
    auto names = FileSystem::contentsOfDirectory(folder_.path());
    // Listing order is not defined, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    // A dotfile is listed, while "." and ".." never are.
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "plain.log", "sub"}));
    expectFailure([&] { FileSystem::contentsOfDirectory(folder_.file("missing")); },
                  std::errc::no_such_file_or_directory);
}

TEST_F(FileSystemTest, AttributesGiveSizeKindAndARecentCreationDate) {
    // The two-second margins on either side allow for clock granularity between the test and the
    // file system.
    const auto before = std::chrono::system_clock::now() - 2s;
    put(folder_.file("file"), "12345");
    const auto after = std::chrono::system_clock::now() + 2s;
    const FileAttributes attributes = FileSystem::attributesOfItem(folder_.file("file"));
    EXPECT_EQ(attributes.size, 5u);
    EXPECT_FALSE(attributes.isDirectory);
    EXPECT_GT(attributes.creationDate, before);
    EXPECT_LT(attributes.creationDate, after);
    EXPECT_TRUE(FileSystem::attributesOfItem(folder_.path()).isDirectory);
    expectFailure([&] { FileSystem::attributesOfItem(folder_.file("missing")); }, std::errc::no_such_file_or_directory);
}

TEST_F(FileSystemTest, CreatesFoldersWithParentsAndToleratesExistingOnes) {
    const std::string nested = folder_.file("a/b/c");
    FileSystem::createDirectory(nested, true);
    EXPECT_TRUE(fs::is_directory(nested));
    // With parents allowed, a folder that already exists is not an error, so a second call
    // succeeds.
    FileSystem::createDirectory(nested, true);
    expectFailure([&] { FileSystem::createDirectory(nested, false); }, std::errc::file_exists);
    // Without parents, a missing intermediate folder gives ENOENT rather than being created.
    expectFailure([&] { FileSystem::createDirectory(folder_.file("x/y"), false); },
                  std::errc::no_such_file_or_directory);
}

TEST_F(FileSystemTest, AFileInTheWayOfAFolderIsAnError) {
    put(folder_.file("file"), "");
    // Both a file in the middle of the path and a file at the path itself are refused, even with
    // parents allowed.
    EXPECT_THROW(FileSystem::createDirectory(folder_.file("file/Logs"), true), FileSystemError);
    EXPECT_THROW(FileSystem::createDirectory(folder_.file("file"), true), FileSystemError);
}

TEST_F(FileSystemTest, RemoveFileRemovesFilesOnly) {
    put(folder_.file("file"), "");
    FileSystem::removeFile(folder_.file("file"));
    EXPECT_FALSE(FileSystem::fileExists(folder_.file("file")));
    fs::create_directory(folder_.file("folder"));
    EXPECT_THROW(FileSystem::removeFile(folder_.file("folder")), FileSystemError);
    EXPECT_TRUE(fs::is_directory(folder_.file("folder")));
    // The file is already gone, so the second removal reports ENOENT.
    expectFailure([&] { FileSystem::removeFile(folder_.file("file")); }, std::errc::no_such_file_or_directory);
}

TEST_F(FileSystemTest, SeekingToTheEndGivesTheSizeWithOtherWritersAppends) {
    const std::string path = folder_.file("log");
    const FileHandle mine = FileSystem::openForAppending(path);
    const FileHandle theirs = FileSystem::openForAppending(path);
    // Nothing has been written yet, so the end is at 0.
    EXPECT_EQ(FileSystem::seekToEnd(mine), 0u);
    FileSystem::writeAll(mine, "one\n");
    FileSystem::writeAll(theirs, "another\n");
    // 12 is "one\n" (4) + "another\n" (8): the end includes the other descriptor's append.
    EXPECT_EQ(FileSystem::seekToEnd(mine), 12u);
    // Of the file the descriptor refers to, wherever it is now.
    fs::rename(path, folder_.file("moved"));
    put(path, std::string(100, 'x'));
    FileSystem::writeAll(mine, "two\n");
    // 16 = 12 + "two\n"; the 100 bytes now at the old path are not counted.
    EXPECT_EQ(FileSystem::seekToEnd(mine), 16u);
    EXPECT_EQ(contents(folder_.file("moved")), "one\nanother\ntwo\n");
}

// What is made gets the mode less the umask; what exists already is left as it is.
TEST_F(FileSystemTest, CreatedFoldersAndFilesGetTheirModeAndExistingOnesKeepTheirs) {
    // With a umask of 022, a requested 0777 becomes 0755 and 0700 stays 0700, which is what the
    // checks below expect.
    const mode_t previous = ::umask(022);
    fs::create_directory(folder_.file("a"));
    fs::permissions(folder_.file("a"), fs::perms(0755));
    // Only b and c are created here, both with 0700; a already exists and keeps 0755.
    FileSystem::createDirectory(folder_.file("a/b/c"), true, 0700);
    FileSystem::createDirectory(folder_.file("d"), false, 0750);
    FileSystem::createDirectory(folder_.file("e"), true, 0777);
    const FileHandle made = FileSystem::openForAppending(folder_.file("made"), 0600);
    put(folder_.file("there"), "");
    fs::permissions(folder_.file("there"), fs::perms(0644));
    // The file already exists, so the 0600 passed here is not applied and it keeps 0644.
    const FileHandle there = FileSystem::openForAppending(folder_.file("there"), 0600);
    ::umask(previous);
    const auto mode = [&](const char* name) {
        // permissions() is converted to its octal bits for the comparisons.
        return static_cast<unsigned>(fs::status(folder_.file(name)).permissions());
    };
    EXPECT_EQ(mode("a"), 0755u);
    EXPECT_EQ(mode("a/b"), 0700u);
    EXPECT_EQ(mode("a/b/c"), 0700u);
    EXPECT_EQ(mode("d"), 0750u);
    EXPECT_EQ(mode("e"), 0755u);
    EXPECT_EQ(mode("made"), 0600u);
    EXPECT_EQ(mode("there"), 0644u);
}

// An entry's own attributes: a link's, not its target's, and also of a link that leads nowhere.
TEST_F(FileSystemTest, AttributesOfAnEntryDoNotFollowALink) {
    put(folder_.file("file"), "12345");
    // to-folder links to the temporary folder itself, and dangling links to a name that does not
    // exist.
    fs::create_directory_symlink(folder_.path(), folder_.file("to-folder"));
    fs::create_symlink(folder_.file("missing"), folder_.file("dangling"));
    EXPECT_TRUE(FileSystem::attributesOfItem(folder_.file("to-folder")).isDirectory);
    EXPECT_FALSE(FileSystem::attributesOfEntry(folder_.file("to-folder")).isDirectory);
    // A link's own size is the length of the path it stores, so it equals the length of the target
    // string.
    EXPECT_EQ(FileSystem::attributesOfEntry(folder_.file("dangling")).size, folder_.file("missing").size());
    // attributesOfItem follows the link to a missing target and reports ENOENT, while
    // attributesOfEntry above succeeds on the link.
    expectFailure([&] { FileSystem::attributesOfItem(folder_.file("dangling")); },
                  std::errc::no_such_file_or_directory);
    EXPECT_EQ(FileSystem::attributesOfEntry(folder_.file("file")).size, 5u);
    EXPECT_TRUE(FileSystem::attributesOfEntry(folder_.path()).isDirectory);
    expectFailure([&] { FileSystem::attributesOfEntry(folder_.file("missing")); },
                  std::errc::no_such_file_or_directory);
}

TEST_F(FileSystemTest, RemoveItemRemovesWhateverIsThereAndNothingALinkLeadsTo) {
    const std::string outside = folder_.file("outside");
    fs::create_directories(outside + "/sub");
    put(outside + "/kept", "kept");
    put(folder_.file("target"), "target");
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    // Each case builds something at the same path "item"; removeItem must take it away before the
    // next case reuses the path.
    const std::vector<Case> cases = {
        {"file", [&](const std::string& path) { put(path, "x"); }},
        {"link to a file", [&](const std::string& path) { fs::create_symlink(folder_.file("target"), path); }},
        {"link to a folder", [&](const std::string& path) { fs::create_directory_symlink(outside, path); }},
        {"dangling link", [&](const std::string& path) { fs::create_symlink(folder_.file("nowhere"), path); }},
        {"empty folder", [&](const std::string& path) { fs::create_directory(path); }},
        {"folder tree with links",
         [&](const std::string& path) {
             fs::create_directories(path + "/a/b/c");
             put(path + "/a/file", "x");
             put(path + "/a/b/c/.hidden", "x");
             fs::create_directory_symlink(outside, path + "/a/b/to-outside");
             fs::create_symlink(folder_.file("target"), path + "/to-target");
             // The deepest folder is set to 0700 before removal.
             fs::permissions(path + "/a/b/c", fs::perms(0700));
         }},
    };
    for (const Case& c : cases) {
        const std::string path = folder_.file("item");
        c.make(path);
        FileSystem::removeItem(path);
        EXPECT_FALSE(FileSystem::fileExists(path)) << c.name;
        // These three checks run after every case and show that nothing reached through a link was
        // removed.
        EXPECT_EQ(contents(outside + "/kept"), "kept") << c.name;
        EXPECT_TRUE(fs::is_directory(outside + "/sub")) << c.name;
        EXPECT_EQ(contents(folder_.file("target")), "target") << c.name;
    }
    // A path that does not exist gives ENOENT rather than success.
    expectFailure([&] { FileSystem::removeItem(folder_.file("missing")); }, std::errc::no_such_file_or_directory);
}

TEST_F(FileSystemTest, OpeningAFolderForAppendingFails) {
    // Opening a folder for appending reports EISDIR.
    expectFailure([&] { FileSystem::openForAppending(folder_.path()); }, std::errc::is_a_directory);
}

// Each twin succeeds where its operation does, with the same effect, and answers nothing (or false) exactly where its
// operation throws: a row per twin, both cases on the same state.
TEST_F(FileSystemTest, EachTryTwinAnswersNothingWhereItsOperationThrows) {
    put(folder_.file("file"), "0123456789");
    put(folder_.file("taken"), "taken");
    fs::create_directory(folder_.file("folder"));
    put(folder_.file("folder/inside"), "");
    const std::string missing = folder_.file("missing");
    const std::string underAFile = folder_.file("file/below");

    struct Row {
        const char* name;
        std::function<bool()> twinSucceeds;
        std::function<bool()> twinRefused;
        std::function<void()> operationRefused;
    };
    // The rows run in order and share state: createExclusively's refusal needs the lock it just
    // made, moveItemWithoutReplacing's refusal needs "taken" to exist, removeFile's refusal needs
    // it gone, and contentsOfDirectory finds one entry in "made" only because createDirectory made
    // "made/deep".
    const std::vector<Row> rows{
        {"openForAppending", [&] { return FileSystem::tryOpenForAppending(folder_.file("appended")).has_value(); },
         [&] { return !FileSystem::tryOpenForAppending(underAFile); },
         [&] { FileSystem::openForAppending(underAFile); }},
        {"createExclusively", [&] { return FileSystem::tryCreateExclusively(folder_.file("lock")).has_value(); },
         [&] { return !FileSystem::tryCreateExclusively(folder_.file("lock")); },
         [&] { FileSystem::createExclusively(folder_.file("lock")); }},
        {"attributesOfItem", [&] { return FileSystem::tryAttributesOfItem(folder_.file("file"))->size == 10; },
         [&] { return !FileSystem::tryAttributesOfItem(missing); }, [&] { FileSystem::attributesOfItem(missing); }},
        {"attributesOfEntry", [&] { return FileSystem::tryAttributesOfEntry(folder_.file("folder"))->isDirectory; },
         [&] { return !FileSystem::tryAttributesOfEntry(missing); }, [&] { FileSystem::attributesOfEntry(missing); }},
        {"createDirectory", [&] { return FileSystem::tryCreateDirectory(folder_.file("made/deep"), true); },
         [&] { return !FileSystem::tryCreateDirectory(underAFile, true); },
         [&] { FileSystem::createDirectory(underAFile, true); }},
        {"moveItemWithoutReplacing",
         [&] { return FileSystem::tryMoveItemWithoutReplacing(folder_.file("file"), folder_.file("moved")); },
         [&] { return !FileSystem::tryMoveItemWithoutReplacing(folder_.file("moved"), folder_.file("taken")); },
         [&] { FileSystem::moveItemWithoutReplacing(folder_.file("moved"), folder_.file("taken")); }},
        {"removeFile", [&] { return FileSystem::tryRemoveFile(folder_.file("taken")); },
         [&] { return !FileSystem::tryRemoveFile(folder_.file("taken")); },
         [&] { FileSystem::removeFile(folder_.file("taken")); }},
        {"removeItem", [&] { return FileSystem::tryRemoveItem(folder_.file("folder")); },
         [&] { return !FileSystem::tryRemoveItem(folder_.file("folder")); },
         [&] { FileSystem::removeItem(folder_.file("folder")); }},
        {"contentsOfDirectory", [&] { return FileSystem::tryContentsOfDirectory(folder_.file("made"))->size() == 1; },
         [&] { return !FileSystem::tryContentsOfDirectory(missing); },
         [&] { FileSystem::contentsOfDirectory(missing); }},
    };
    for (const Row& row : rows) {
        // The row name appears in every failure message from this iteration.
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.twinSucceeds());
        EXPECT_TRUE(row.twinRefused());
        EXPECT_THROW(row.operationRefused(), FileSystemError);
    }
    // The successful move carried the file's ten bytes to "moved".
    EXPECT_EQ(contents(folder_.file("moved")), "0123456789");
    // "taken" was removed by the removeFile row, and contents gives "" for a missing file.
    EXPECT_EQ(contents(folder_.file("taken")), "");
    EXPECT_FALSE(fs::exists(folder_.file("folder")));
}

TEST_F(FileSystemTest, DescriptorTwinsAnswerNothingWhereTheirOperationsThrow) {
    const FileHandle file = FileSystem::openForAppending(folder_.file("log"));
    EXPECT_TRUE(FileSystem::tryAppendAll(file, "line\n"));
    // Five bytes were appended ("line\n"), so the end is at offset 5.
    EXPECT_EQ(FileSystem::trySeekToEnd(file), 5u);
    EXPECT_EQ(FileSystem::tryAttributesOfFile(file)->linkCount, 1u);

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The FileHandles take ownership of the pipe's two ends and close them when the test ends.
    const FileHandle reading(ends[0]);
    const FileHandle writing(ends[1]);
    // A pipe cannot be seeked, so the twin answers nothing and the plain operation throws.
    EXPECT_EQ(FileSystem::trySeekToEnd(reading), std::nullopt);
    EXPECT_THROW(FileSystem::seekToEnd(reading), FileSystemError);
    // Writing to a read end fails at once (EBADF), without a part written.
    EXPECT_FALSE(FileSystem::tryAppendAll(reading, "line\n"));
    EXPECT_THROW(FileSystem::appendAll(reading, "line\n"), FileSystemError);

    // A default-built handle holds no descriptor, so there is nothing to stat.
    const FileHandle closed;
    EXPECT_EQ(FileSystem::tryAttributesOfFile(closed), std::nullopt);
    EXPECT_THROW(FileSystem::attributesOfFile(closed), FileSystemError);
}

TEST(FileSystem, AppendingPathComponent) {
    struct Case {
        const char* base;
        const char* name;
        const char* expected;
    };
    // One separator is always kept between base and name: a trailing slash on the base and a
    // leading slash on the name are each collapsed, and an empty base yields just the name.
    for (const Case& c : {Case{"/home/a", "Library", "/home/a/Library"}, Case{"/home/a/", "Library", "/home/a/Library"},
                          Case{"/", "Library", "/Library"}, Case{"", "Library", "Library"},
                          Case{"/home/a", "/Library", "/home/a/Library"}}) {
        EXPECT_EQ(FileSystem::appendingPathComponent(c.base, c.name), c.expected) << c.base << " + " << c.name;
    }
}

TEST(FileSystemError, DescribesOperationPathAndReason) {
    const FileSystemError error(errorCode(std::errc::no_such_file_or_directory), "open", "/nowhere/x.log");
    // The description is the operation, a space, the path, ": " and the system's text for the
    // code.
    EXPECT_EQ(error.localizedDescription(), "open /nowhere/x.log: No such file or directory");
    EXPECT_STREQ(error.what(), "open /nowhere/x.log: No such file or directory");
}

TEST(FileHandle, MovingTransfersOwnershipAndClosesOnce) {
    TemporaryDirectory folder("quillon-fh");
    FileHandle first = FileSystem::openForAppending(folder.file("f"));
    const int descriptor = first.descriptor();
    // Moving hands the same descriptor number to the new handle and leaves the old handle closed.
    FileHandle second = std::move(first);
    EXPECT_FALSE(first.isOpen()); // NOLINT(bugprone-use-after-move): moved-from state is part of the contract
    EXPECT_EQ(second.descriptor(), descriptor);
    second.reset();
    // After reset the number no longer appears under /proc/self/fd, so it was closed exactly once
    // and the moved-from handle has nothing left to close.
    EXPECT_FALSE(fs::exists("/proc/self/fd/" + std::to_string(descriptor)));
}

} // namespace
} // namespace platform
