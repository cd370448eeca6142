#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/FileSystemError.hpp"
#include "Tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

int errorCode(std::errc error) { return static_cast<int>(error); }

// The open flags of a descriptor of this process, as the kernel reports them (octal).
unsigned long openFlags(const FileHandle& file) {
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(file.descriptor()));
    std::string key;
    std::string value;
    while (info >> key >> value) {
        if (key == "flags:") {
            return std::stoul(value, nullptr, 8);
        }
    }
    return 0;
}

constexpr unsigned long kCloseOnExec = 02000000;

template <typename Operation>
void expectFailure(Operation operation, std::errc expected) {
    try {
        operation();
        ADD_FAILURE() << "no error thrown";
    } catch (const FileSystemError& error) {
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
    EXPECT_EQ(FileSystem::size(second), 14u);
}

TEST_F(FileSystemTest, SizeIsThatOfTheOpenFileAfterItWasMoved) {
    const std::string path = folder_.file("log");
    const FileHandle file = FileSystem::openForAppending(path);
    FileSystem::writeAll(file, "0123456789");
    fs::rename(path, folder_.file("moved"));
    put(path, std::string(100, 'x'));
    EXPECT_EQ(FileSystem::size(file), 10u);
    FileSystem::writeAll(file, "ab");
    EXPECT_EQ(contents(folder_.file("moved")), "0123456789ab");
}

TEST_F(FileSystemTest, WriteAllWritesLargeBuffersWhole) {
    const std::string path = folder_.file("big");
    std::string bytes(8 << 20, '\0');
    for (std::size_t index = 0; index < bytes.size(); ++index) {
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
    EXPECT_NE(openFlags(FileSystem::openForAppending(path)) & kCloseOnExec, 0u);
    EXPECT_NE(openFlags(FileSystem::openForReading(path)) & kCloseOnExec, 0u);
    EXPECT_NE(openFlags(FileSystem::createExclusively(folder_.file("lock"))) & kCloseOnExec, 0u);
}

TEST_F(FileSystemTest, ExclusiveCreationSucceedsOnlyOnce) {
    const std::string path = folder_.file("lock");
    const FileHandle lock = FileSystem::createExclusively(path);
    EXPECT_TRUE(lock.isOpen());
    expectFailure([&] { FileSystem::createExclusively(path); }, std::errc::file_exists);
}

TEST_F(FileSystemTest, MoveNeverReplacesAnExistingFile) {
    put(folder_.file("from"), "from");
    put(folder_.file("to"), "to");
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
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "plain.log", "sub"}));
    expectFailure([&] { FileSystem::contentsOfDirectory(folder_.file("missing")); },
                  std::errc::no_such_file_or_directory);
}

TEST_F(FileSystemTest, AttributesGiveSizeKindAndARecentCreationDate) {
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
    FileSystem::createDirectory(nested, true);
    expectFailure([&] { FileSystem::createDirectory(nested, false); }, std::errc::file_exists);
    expectFailure([&] { FileSystem::createDirectory(folder_.file("x/y"), false); },
                  std::errc::no_such_file_or_directory);
}

TEST_F(FileSystemTest, AFileInTheWayOfAFolderIsAnError) {
    put(folder_.file("file"), "");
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
    expectFailure([&] { FileSystem::removeFile(folder_.file("file")); }, std::errc::no_such_file_or_directory);
}

TEST_F(FileSystemTest, OpeningAFolderForAppendingFails) {
    expectFailure([&] { FileSystem::openForAppending(folder_.path()); }, std::errc::is_a_directory);
}

TEST(FileSystem, AppendingPathComponent) {
    struct Case {
        const char* base;
        const char* name;
        const char* expected;
    };
    for (const Case& c : {Case{"/home/a", "Library", "/home/a/Library"}, Case{"/home/a/", "Library", "/home/a/Library"},
                          Case{"/", "Library", "/Library"}, Case{"", "Library", "Library"},
                          Case{"/home/a", "/Library", "/home/a/Library"}}) {
        EXPECT_EQ(FileSystem::appendingPathComponent(c.base, c.name), c.expected) << c.base << " + " << c.name;
    }
}

TEST(FileSystemError, DescribesOperationPathAndReason) {
    const FileSystemError error(errorCode(std::errc::no_such_file_or_directory), "open", "/nowhere/x.log");
    EXPECT_EQ(error.localizedDescription(), "open /nowhere/x.log: No such file or directory");
    EXPECT_STREQ(error.what(), "open /nowhere/x.log: No such file or directory");
}

TEST(FileHandle, MovingTransfersOwnershipAndClosesOnce) {
    TemporaryDirectory folder("quillon-fh");
    FileHandle first = FileSystem::openForAppending(folder.file("f"));
    const int descriptor = first.descriptor();
    FileHandle second = std::move(first);
    EXPECT_FALSE(first.isOpen()); // NOLINT(bugprone-use-after-move): moved-from state is part of the contract
    EXPECT_EQ(second.descriptor(), descriptor);
    second.reset();
    EXPECT_FALSE(fs::exists("/proc/self/fd/" + std::to_string(descriptor)));
}

} // namespace
} // namespace platform
