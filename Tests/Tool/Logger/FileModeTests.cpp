#include "LogFolderTest.hpp"
#include "Tests/Support/Eventually.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace logger {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLog = "quillon-for-xcode.log";

// Sets the process's file-creation mask for one test and puts the old one back.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t previous_;
};

unsigned modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

struct ModeCase {
    const char* name;
    mode_t umask;
    unsigned lockMode; // read and write for all, less the mask
    friend void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }
};

// A log names users, paths and errors: what the writer makes is its user's alone, whatever the mask allows, except
// the short-lived lock, which is made for everyone and left to the mask.
class FileModes : public LogFolderTest, public testing::WithParamInterface<ModeCase> {
protected:
    UmaskScope mask_{GetParam().umask};
};

TEST_P(FileModes, FoldersTheWriterMakesAreTheUsersAlone) {
    std::filesystem::create_directories(root_.file("Library"));
    std::filesystem::permissions(root_.file("Library"), std::filesystem::perms(0755));
    log("one");
    EXPECT_EQ(modeOf(root_.file("Library")), 0755u) << "a folder that was there already is left as it is";
    EXPECT_EQ(modeOf(root_.file("Library/Quillon")), 0700u);
    EXPECT_EQ(modeOf(dir_), 0700u);
    EXPECT_EQ(read(kLog), lineFor("one"));
}

TEST_P(FileModes, AnExistingLogFolderKeepsItsMode) {
    makeFolder();
    std::filesystem::permissions(dir_, std::filesystem::perms(0751));
    log("one");
    EXPECT_EQ(modeOf(dir_), 0751u);
    EXPECT_EQ(read(kLog), lineFor("one"));
}

TEST_P(FileModes, TheLogFileIsTheUsersAlone) {
    log("one");
    EXPECT_EQ(modeOf(logPath()), 0600u);
    // A file made again after a rotation is made the same way.
    std::filesystem::resize_file(logPath(), FileLoggerImplementation::maxLogSize + 1);
    clock_->advance(1s);
    log("rotates");
    ASSERT_EQ(names(), sorted({kLog, rotatedName()}));
    EXPECT_EQ(modeOf(logPath()), 0600u);
}

// The lock exists only while a rotation runs. To look at it, the rotation is held up: something that blocks whoever
// opens it for writing (a named pipe without a reader) takes the log's name, so the rotation's reopening waits, with
// the lock held, until the test opens the pipe for reading.
TEST_P(FileModes, TheLockIsReadAndWriteForAllLessTheMask) {
    log("one");
    std::filesystem::rename(logPath(), path("elsewhere.txt"));
    std::filesystem::resize_file(path("elsewhere.txt"), FileLoggerImplementation::maxLogSize + 1);
    ASSERT_EQ(::mkfifo(logPath().c_str(), 0600), 0);
    clock_->advance(1s);
    fileLogger_->log(LogLevel::info, kCategory, "through the pipe");
    const bool locked = platform::eventually([&] { return exists("quillon-for-xcode.log.lock"); });
    const unsigned lockMode = locked ? modeOf(lockPath()) : 0;
    // Lets the rotation go on, also when the lock never appeared.
    const int reader = ::open(logPath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const bool drained = writer_->drain(10s);
    char buffer[512] = {};
    const ssize_t got = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    ASSERT_TRUE(locked);
    ASSERT_TRUE(drained);
    EXPECT_EQ(lockMode, GetParam().lockMode);
    EXPECT_FALSE(exists("quillon-for-xcode.log.lock"));
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), lineFor("through the pipe"));
}

INSTANTIATE_TEST_SUITE_P(Cases, FileModes,
                         testing::Values(ModeCase{"NoMask", 0, 0666}, ModeCase{"GroupAndOthersMayNotWrite", 022, 0644},
                                         ModeCase{"OnlyTheUser", 077, 0600}),
                         [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace logger
