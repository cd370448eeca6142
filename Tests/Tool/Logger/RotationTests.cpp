/*
 * Drives the fixture's file writer through size-based rotation of its log. Sparse files reach the
 * limits without writing megabytes, and a hand-driven clock sets the time stamps and lock ages. A
 * line bound for a file larger than maxLogSize first moves that file to a time-stamped name,
 * starts a new file and prunes old logs. While a lock file exists and is not stale, rotation
 * waits: lines are still appended until the file passes logOverflowLimit, then dropped. A stale
 * lock is removed without following links and the next line rotates. Other cases cover files grown
 * or moved by other processes, and failures to create the folder, open the file or write.
 */
#include "LogFolderTest.hpp"
#include "Logger/FileLoggingLocation.hpp"
#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/HomeDirectory.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace logger {
namespace {

using namespace std::chrono_literals;

// Rotation happens only when the file is strictly larger than this; a file of exactly this size
// still takes a line.
constexpr std::uint64_t kRotationSize = FileLoggerImplementation::maxLogSize;
// While the lock is held, lines are kept until the file is strictly larger than this, so the file
// can reach this size plus one line.
constexpr std::uint64_t kOverflowSize = FileLoggerImplementation::logOverflowLimit;
constexpr const char* kLog = "quillon-for-xcode.log";
constexpr const char* kLock = "quillon-for-xcode.log.lock";

using RotationTest = LogFolderTest;

// The check looks at the size before the line is written. At exactly the limit the line is
// appended, leaving limit + line. The next line sees a larger file and rotates first, so the
// rotated file holds the earlier line and the new file starts with the later one.
TEST_F(RotationTest, AFileOfExactlyTheLimitIsKeptAndTheFirstLinePastItRotates) {
    makeFile(kLog, kRotationSize);
    log("at the limit");
    EXPECT_EQ(names(), std::vector<std::string>{kLog});
    const std::string first = lineFor("at the limit");
    // readAfter skips the sparse head of kRotationSize bytes, leaving only what the writer
    // appended.
    EXPECT_EQ(readAfter(kLog, kRotationSize), first);

    log("past the limit");
    const std::string rotated = rotatedName();
    EXPECT_EQ(names(), sorted({kLog, rotated}));
    EXPECT_EQ(size(rotated), kRotationSize + first.size());
    EXPECT_EQ(readAfter(rotated, kRotationSize), first);
    EXPECT_EQ(read(kLog), lineFor("past the limit"));
}

// The stamp comes from the writer's clock. It is checked by shape and also against rotatedName().
TEST_F(RotationTest, TheRotatedNameIsAFourteenDigitLocalTimeStamp) {
    makeFile(kLog, kRotationSize + 1);
    log("rotates");
    const auto found = names();
    ASSERT_EQ(found.size(), 2u);
    const std::string& rotated = found[0] == kLog ? found[1] : found[0];
    // The sample name only supplies the expected length: an 18-character prefix, 14 digits and
    // ".log".
    ASSERT_EQ(rotated.size(), std::string("quillon-for-xcode-20240101000000.log").size());
    EXPECT_EQ(rotated.rfind("quillon-for-xcode-", 0), 0u);
    // Positions 18 to 31 hold the stamp.
    EXPECT_TRUE(std::all_of(rotated.begin() + 18, rotated.begin() + 32, [](char c) { return c >= '0' && c <= '9'; }));
    EXPECT_EQ(rotated, rotatedName());
}

// The file starts at exactly the overflow limit, so the first line is still kept. The file is then
// over the limit, so the next two lines are dropped and the size stays at limit + one line.
TEST_F(RotationTest, WhileTheLockIsHeldLinesAreKeptUpToTheOverflowLimitThenDropped) {
    makeFile(kLog, kOverflowSize);
    makeFile(kLock, 0);
    log("kept at exactly the overflow limit");
    const std::string kept = lineFor("kept at exactly the overflow limit");
    log("dropped");
    log("dropped too");
    EXPECT_EQ(size(kLog), kOverflowSize + kept.size());
    EXPECT_EQ(readAfter(kLog, kOverflowSize), kept);
    EXPECT_EQ(names(), sorted({kLog, kLock}));

    // Once the other rotation is over, the next line rotates and is written.
    std::filesystem::remove(path(kLock));
    log("after the lock");
    EXPECT_EQ(names(), sorted({kLog, rotatedName()}));
    // The rotated file holds everything up to and including the kept line; the dropped lines
    // appear nowhere.
    EXPECT_EQ(size(rotatedName()), kOverflowSize + kept.size());
    EXPECT_EQ(read(kLog), lineFor("after the lock"));
}

// Above maxLogSize but not above the overflow limit, a held lock only postpones rotation: the line
// is appended and the lock is left in place.
TEST_F(RotationTest, BetweenTheTwoLimitsLinesAreWrittenWhileTheLockIsHeld) {
    makeFile(kLog, kRotationSize + 1);
    makeFile(kLock, 0);
    log("written anyway");
    EXPECT_EQ(readAfter(kLog, kRotationSize + 1), lineFor("written anyway"));
    EXPECT_TRUE(exists(kLock));
}

// The lock is made before the clock is replaced, because the lock's age is its creation date
// measured against the writer's clock.
TEST_F(RotationTest, AStaleLockIsRemovedAndTheNextLineRotates) {
    makeFile(kLock, 0);
    makeFile(kLog, kRotationSize + 1);
    // The lock's birth time is the real time now; the writer's clock is an hour and a second later.
    useClockStartingAt(std::chrono::system_clock::now() + FileLoggerImplementation::maxLockTime + 1s);
    // This line only clears the lock and is appended to the oversized file; the rotation happens
    // on the next line.
    log("removes the lock");
    EXPECT_FALSE(exists(kLock));
    EXPECT_EQ(names(), std::vector<std::string>{kLog});
    EXPECT_EQ(readAfter(kLog, kRotationSize + 1), lineFor("removes the lock"));

    log("rotates");
    EXPECT_EQ(names(), sorted({kLog, rotatedName()}));
    EXPECT_EQ(read(kLog), lineFor("rotates"));
}

// Five seconds short of maxLockTime, the lock survives both lines and no rotation takes place.
TEST_F(RotationTest, ALockYoungerThanAnHourStays) {
    makeFile(kLock, 0);
    makeFile(kLog, kRotationSize + 1);
    useClockStartingAt(std::chrono::system_clock::now() + FileLoggerImplementation::maxLockTime - 5s);
    log("one");
    log("two");
    EXPECT_TRUE(exists(kLock));
    EXPECT_EQ(names(), sorted({kLog, kLock}));
}

// The age of a lock is measured from its own creation date, to the nanosecond the file system keeps.
struct LockAgeCase {
    const char* name;
    // Time from the lock's creation date to the start of the writer's clock.
    std::chrono::nanoseconds age;
    bool stale;
    friend void PrintTo(const LockAgeCase& c, std::ostream* out) { *out << c.name; }
};

class LockAge : public LogFolderTest, public testing::WithParamInterface<LockAgeCase> {};

// The clock starts at the lock's own creation date plus age, so the boundary is exact. Either way
// the first line goes into the unrotated file; only a stale lock lets the second line rotate, and
// otherwise it is appended as well.
TEST_P(LockAge, OnlyALockOlderThanAnHourIsStale) {
    makeFile(kLock, 0);
    makeFile(kLog, kRotationSize + 1);
    const auto created = platform::FileSystem::attributesOfItem(lockPath()).creationDate;
    useClockStartingAt(created + GetParam().age);
    log("one");
    EXPECT_EQ(exists(kLock), !GetParam().stale);
    ASSERT_EQ(size(kLog), kRotationSize + 1 + lineFor("one").size());
    EXPECT_EQ(readAfter(kLog, kRotationSize + 1), lineFor("one"));
    log("two");
    if (GetParam().stale) {
        ASSERT_EQ(names(), sorted({kLog, rotatedName()}));
        EXPECT_EQ(read(kLog), lineFor("two"));
    } else {
        ASSERT_EQ(names(), sorted({kLog, kLock}));
        EXPECT_EQ(readAfter(kLog, kRotationSize + 1), lineFor("one") + lineFor("two"));
    }
}

// The two middle cases straddle the limit by one millisecond, so the age comparison must keep
// sub-second precision. An age exactly equal to the limit is still not stale.
INSTANTIATE_TEST_SUITE_P(Cases, LockAge,
                         testing::Values(LockAgeCase{"ASecondYoungerThanAnHour", 3599s, false},
                                         LockAgeCase{"ExactlyAnHour", 3600s, false},
                                         LockAgeCase{"AMillisecondOlderThanAnHour", 3600s + 1ms, true},
                                         LockAgeCase{"ADayOld", 24h, true}),
                         [](const testing::TestParamInfo<LockAgeCase>& info) { return std::string(info.param.name); });

// Whatever is left at the lock's name is the lock: a crash, a tool or a person may have left a link or a folder
// there. When stale it goes, and with it nothing a link points to.
enum class LockEntry { danglingLink, linkToAFile, linkToAFolder, emptyFolder, folderWithEntries };

struct StaleEntryCase {
    const char* name;
    LockEntry entry;
    friend void PrintTo(const StaleEntryCase& c, std::ostream* out) { *out << c.name; }
};

class StaleLockEntry : public LogFolderTest, public testing::WithParamInterface<StaleEntryCase> {
protected:
    // symlink_status looks at the entry itself, so a dangling link counts as present, whereas
    // exists() would follow the link and report nothing.
    bool lockEntryExists() const {
        std::error_code error;
        return std::filesystem::symlink_status(lockPath(), error).type() != std::filesystem::file_type::not_found;
    }
    void put(const std::string& file, const std::string& text) const { std::ofstream(file, std::ios::binary) << text; }
    // Targets outside the log folder that the links point to; their contents must survive the
    // lock's removal.
    std::string outsideFile() const { return root_.file("outside.txt"); }
    std::string outsideFolder() const { return root_.file("outside"); }
};

// Each kind of entry at the lock's path is made stale by moving the clock past maxLockTime. The
// writer must remove the entry itself, recursively for a folder, while every link target keeps its
// content.
TEST_P(StaleLockEntry, IsRemovedWithoutFollowingAnyLink) {
    makeFolder();
    put(outsideFile(), "keep me");
    std::filesystem::create_directories(outsideFolder());
    put(outsideFolder() + "/inside.txt", "keep me too");
    switch (GetParam().entry) {
    case LockEntry::danglingLink:
        std::filesystem::create_symlink(root_.file("nowhere"), lockPath());
        break;
    case LockEntry::linkToAFile:
        std::filesystem::create_symlink(outsideFile(), lockPath());
        break;
    case LockEntry::linkToAFolder:
        std::filesystem::create_directory_symlink(outsideFolder(), lockPath());
        break;
    case LockEntry::emptyFolder:
        std::filesystem::create_directory(lockPath());
        break;
    case LockEntry::folderWithEntries:
        // Links inside the lock folder lead outside it. Removing the folder must delete the links,
        // not what they point to.
        std::filesystem::create_directories(lockPath() + "/sub");
        put(lockPath() + "/sub/file", "x");
        std::filesystem::create_symlink(outsideFile(), lockPath() + "/sub/to-file");
        std::filesystem::create_directory_symlink(outsideFolder(), lockPath() + "/to-folder");
        break;
    }
    makeFile(kLog, kRotationSize + 1);
    useClockStartingAt(std::chrono::system_clock::now() + FileLoggerImplementation::maxLockTime + 1s);
    log("removes the lock");
    // lockEntryExists is used so that a link left behind is caught even when it dangles.
    EXPECT_FALSE(lockEntryExists());
    ASSERT_EQ(names(), std::vector<std::string>{kLog});
    EXPECT_EQ(readAfter(kLog, kRotationSize + 1), lineFor("removes the lock"));

    log("rotates");
    ASSERT_EQ(names(), sorted({kLog, rotatedName()}));
    EXPECT_EQ(read(kLog), lineFor("rotates"));

    std::ifstream file(outsideFile());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "keep me");
    std::ifstream inside(outsideFolder() + "/inside.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(inside), {}), "keep me too");
}

INSTANTIATE_TEST_SUITE_P(Cases, StaleLockEntry,
                         testing::Values(StaleEntryCase{"ADanglingLink", LockEntry::danglingLink},
                                         StaleEntryCase{"ALinkToAFile", LockEntry::linkToAFile},
                                         StaleEntryCase{"ALinkToAFolder", LockEntry::linkToAFolder},
                                         StaleEntryCase{"AnEmptyFolder", LockEntry::emptyFolder},
                                         StaleEntryCase{"AFolderWithFilesAndLinks", LockEntry::folderWithEntries}),
                         [](const testing::TestParamInfo<StaleEntryCase>& info) {
                             return std::string(info.param.name);
                         });

// The age is the link's own: a lock made a moment ago as a link to something old is not stale.
TEST_F(RotationTest, AYoungLockThatLinksToAnOldEntryStays) {
    // The root folder must be older than twice maxLockTime to be clearly older than the link;
    // otherwise the test is skipped.
    const auto rootCreated = platform::FileSystem::attributesOfItem("/").creationDate;
    if (std::chrono::system_clock::now() - rootCreated < 2 * FileLoggerImplementation::maxLockTime) {
        GTEST_SKIP() << "the root folder is too young to serve as an old entry";
    }
    makeFolder();
    std::filesystem::create_directory_symlink("/", lockPath());
    makeFile(kLog, kRotationSize + 1);
    // The clock is only five seconds past real time, so the link itself is young even though its
    // target is old.
    useClockStartingAt(std::chrono::system_clock::now() + 5s);
    log("one");
    log("two");
    // The link is still a link, not replaced or followed.
    EXPECT_TRUE(std::filesystem::is_symlink(lockPath()));
    ASSERT_EQ(names(), sorted({kLog, kLock}));
    EXPECT_EQ(readAfter(kLog, kRotationSize + 1), lineFor("one") + lineFor("two"));
}

// Every line first looks at the size the file has now, also when other processes have grown it since this one
// wrote its last line a moment ago.
enum class Outcome { kept, dropped, rotated };

struct GrowthCase {
    const char* name;
    // Size another process leaves the file at after the first line.
    std::uint64_t grownTo;
    bool lockHeld; // by another process
    // What the next line must do at that size.
    Outcome next;
    friend void PrintTo(const GrowthCase& c, std::ostream* out) { *out << c.name; }
};

class GrowthByOthers : public LogFolderTest, public testing::WithParamInterface<GrowthCase> {};

// The first line goes into a 1000-byte file, then the file is resized behind the writer's back.
// The very next line must act on the new size, with no pause and no clock advance.
TEST_P(GrowthByOthers, IsSeenByTheVeryNextLine) {
    const GrowthCase& c = GetParam();
    makeFile(kLog, 1000);
    if (c.lockHeld) {
        makeFile(kLock, 0);
    }
    log("written");
    std::filesystem::resize_file(logPath(), c.grownTo);
    log("next");
    switch (c.next) {
    case Outcome::kept:
        EXPECT_EQ(size(kLog), c.grownTo + lineFor("next").size());
        EXPECT_EQ(readAfter(kLog, c.grownTo), lineFor("next"));
        break;
    case Outcome::dropped:
        EXPECT_EQ(size(kLog), c.grownTo);
        break;
    case Outcome::rotated:
        ASSERT_EQ(names(), sorted({kLog, rotatedName()}));
        // The next line went into a new file, so the rotated file has exactly the grown size.
        EXPECT_EQ(size(rotatedName()), c.grownTo);
        EXPECT_EQ(read(kLog), lineFor("next"));
        break;
    }
    // A held lock is never removed by these cases, whether the line is kept or dropped.
    if (c.lockHeld) {
        EXPECT_EQ(names(), sorted({kLog, kLock}));
    }
}

// Each limit is paired with one byte over it. Without the lock, even three times the overflow
// limit simply rotates; with it, any size past the overflow limit drops the line.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrowthByOthers,
    testing::Values(GrowthCase{"ToTheRotationSizeKept", kRotationSize, false, Outcome::kept},
                    GrowthCase{"PastTheRotationSizeRotated", kRotationSize + 1, false, Outcome::rotated},
                    GrowthCase{"PastTheOverflowLimitRotated", 3 * kOverflowSize, false, Outcome::rotated},
                    GrowthCase{"LockedPastTheRotationSizeKept", kRotationSize + 1, true, Outcome::kept},
                    GrowthCase{"LockedToTheOverflowLimitKept", kOverflowSize, true, Outcome::kept},
                    GrowthCase{"LockedAByteOverTheOverflowLimitDropped", kOverflowSize + 1, true, Outcome::dropped},
                    GrowthCase{"LockedFarOverTheOverflowLimitDropped", 3 * kOverflowSize, true, Outcome::dropped}),
    [](const testing::TestParamInfo<GrowthCase>& info) { return std::string(info.param.name); });

// Two rotations in one second would produce the same name. The second attempt finds the name
// taken, leaves the first rotated file untouched and appends to the full file instead. A second
// later the name is new and rotation proceeds.
TEST_F(RotationTest, ARotationInTheSameSecondFindsTheNameTakenAndKeepsTheFile) {
    makeFile(kLog, kRotationSize + 1);
    log("first rotation");
    const std::string firstRotated = rotatedName();
    const std::uint64_t rotatedSize = size(firstRotated);
    // Another process fills the new file up within the same second; after a pause the writer sees it.
    std::filesystem::resize_file(logPath(), kRotationSize + 1);
    // Advancing by linkCheckInterval makes the writer look at its file again, so it sees the
    // resize. The test relies on this advance leaving the stamp's second unchanged.
    clock_->advance(FileLoggerImplementation::linkCheckInterval);
    log("same second");
    EXPECT_EQ(names(), sorted({kLog, firstRotated}));
    EXPECT_EQ(size(firstRotated), rotatedSize);
    EXPECT_EQ(readAfter(kLog, kRotationSize + 1), lineFor("same second"));

    clock_->advance(1s);
    log("next second");
    EXPECT_EQ(names(), sorted({kLog, firstRotated, rotatedName()}));
    EXPECT_EQ(read(kLog), lineFor("next second"));
}

// After another process renames the file, the writer's open file no longer has the log's name.
// After linkCheckInterval the writer notices, writes the next line to a new file at the log's
// name, and neither writes to nor rotates the moved file.
TEST_F(RotationTest, AProcessFollowsARotationMadeByAnotherProcess) {
    log("before");
    // Another process moves the file aside after it has grown past the limit.
    const std::string moved = "quillon-for-xcode-20000101000000.log";
    std::filesystem::rename(logPath(), path(moved));
    std::filesystem::resize_file(path(moved), kRotationSize + 1);
    clock_->advance(FileLoggerImplementation::linkCheckInterval);
    log("after");
    EXPECT_EQ(size(moved), kRotationSize + 1);
    EXPECT_EQ(read(kLog), lineFor("after"));
    EXPECT_EQ(names(), sorted({kLog, moved}));
}

// Without a clock advance, the writer notices the move only by line count. Within
// linesPerLinkCheck lines, the first lines go to the moved file and the rest to the new one;
// joined, they are exactly the burst, in order.
TEST_F(RotationTest, InABurstAnotherProcessesRotationIsFollowedWithinAFewLinesAndNoLineIsLost) {
    log("before");
    const std::string moved = "quillon-for-xcode-20000101000000.log";
    std::filesystem::rename(logPath(), path(moved));
    std::filesystem::resize_file(path(moved), kRotationSize + 1);
    // No pause: the writer asks for the size again only after its next few lines.
    std::string expected;
    for (int index = 0; index < FileLoggerImplementation::linesPerLinkCheck; ++index) {
        fileLogger_->log(LogLevel::info, kCategory, "burst " + std::to_string(index));
        expected += lineFor("burst " + std::to_string(index));
    }
    ASSERT_TRUE(writer_->drain(std::chrono::seconds(5)));
    const std::string inMoved = readAfter(moved, kRotationSize + 1);
    const std::string inNew = read(kLog);
    EXPECT_FALSE(inNew.empty());
    EXPECT_EQ(inMoved + inNew, expected);
}

// Until the next check, the size is that of the file this process has open, not of whatever has
// the name. A large file newly placed at the log's name neither triggers rotation nor gets the
// line; the line goes to the renamed file the writer already holds.
TEST_F(RotationTest, TheSizeIsThatOfTheFileThisProcessWritesTo) {
    log("one");
    // Whatever now has the log's name is not the file this process appends to.
    std::filesystem::rename(logPath(), path("elsewhere.txt"));
    makeFile(kLog, kRotationSize + 1);
    log("two");
    EXPECT_EQ(size(kLog), kRotationSize + 1);
    EXPECT_EQ(read("elsewhere.txt"), lineFor("one") + lineFor("two"));
    EXPECT_EQ(names(), sorted({"elsewhere.txt", kLog}));
}

struct PruneCase {
    const char* name;
    int rotatedBefore;                // rotated logs already in the folder (oldest first)
    std::vector<std::string> others;  // other entries
    std::vector<std::string> deleted; // what the rotation's pruning removes
    friend void PrintTo(const PruneCase& c, std::ostream* out) { *out << c.name; }
};

class Pruning : public LogFolderTest, public testing::WithParamInterface<PruneCase> {};

// Index 0 gives the smallest name; %02d keeps names in index order for indexes up to 99.
std::string oldRotatedName(int index) {
    char name[64];
    std::snprintf(name, sizeof name, "quillon-for-xcode-202301010000%02d.log", index);
    return name;
}

// Pruning after the rotation keeps the ten greatest names among regular files ending in ".log",
// counting the new rotated file but not the live log. Each name in deleted must be gone and
// everything else kept.
TEST_P(Pruning, KeepsTheTenGreatestNames) {
    const PruneCase& c = GetParam();
    std::vector<std::string> expected{kLog};
    for (int index = 0; index < c.rotatedBefore; ++index) {
        makeFile(oldRotatedName(index), 1);
        expected.push_back(oldRotatedName(index));
    }
    for (const std::string& other : c.others) {
        // A trailing '/' marks a folder to create; its expected name drops the slash.
        if (other.back() == '/') {
            std::filesystem::create_directories(path(other));
            expected.push_back(other.substr(0, other.size() - 1));
        } else {
            makeFile(other, 1);
            expected.push_back(other);
        }
    }
    makeFile(kLog, kRotationSize + 1);
    log("rotates");
    expected.push_back(rotatedName());
    std::erase_if(expected, [&](const std::string& name) {
        return std::find(c.deleted.begin(), c.deleted.end(), name) != c.deleted.end();
    });
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);
}

// Counts include the new rotated file: 9 old + 1 new = 10 keeps all, and 10 + 1 deletes the
// smallest. "notes.log" sorts below the rotated names, so it is the one removed. A bare ".log",
// other cases or suffixes, and folders are never counted or removed.
INSTANTIATE_TEST_SUITE_P(
    Cases, Pruning,
    testing::Values(PruneCase{"TenAfterRotationDeletesNothing", 9, {}, {}},
                    PruneCase{"ElevenDeletesTheSmallest", 10, {}, {oldRotatedName(0)}},
                    PruneCase{"TwelveDeletesTheTwoSmallest", 11, {}, {oldRotatedName(0), oldRotatedName(1)}},
                    PruneCase{"AnyLogFileCountsAndMayGo", 9, {"notes.log"}, {"notes.log"}},
                    PruneCase{"OtherExtensionsAndLocksNeverCount",
                              10,
                              {"a.txt", "b.LOG", "c.log.lock", ".log", "zzz.log.bak"},
                              {oldRotatedName(0)}},
                    PruneCase{"AFolderNamedLikeALogIsNeverDeleted", 10, {"a.log/"}, {oldRotatedName(0)}}),
    [](const testing::TestParamInfo<PruneCase>& info) { return std::string(info.param.name); });

using BadInputTest = LogFolderTest;

// A regular file where a parent folder should be makes folder creation fail. The line is dropped
// without reaching the caller, and the writer tries again on the next line rather than giving up.
TEST_F(BadInputTest, AFolderThatCannotBeCreatedDropsTheLineAndTheNextLineTriesAgain) {
    // A file where a parent folder should be.
    std::filesystem::create_directories(root_.file("Library"));
    std::ofstream(root_.file("Library/Quillon")).close();
    log("dropped");
    EXPECT_FALSE(std::filesystem::is_directory(dir_));

    std::filesystem::remove(root_.file("Library/Quillon"));
    log("written");
    EXPECT_EQ(read(kLog), lineFor("written"));
}

// A folder at the log's name makes opening fail. Once the folder is removed, the next line creates
// the file.
TEST_F(BadInputTest, AFileThatCannotBeOpenedDropsTheLineAndTheNextLineTriesAgain) {
    std::filesystem::create_directories(logPath());
    log("dropped");
    EXPECT_TRUE(std::filesystem::is_directory(logPath()));

    std::filesystem::remove(logPath());
    log("written");
    EXPECT_EQ(read(kLog), lineFor("written"));
}

// The disk is full for a writer process alone: a file-size limit below the size of the file makes every append fail
// (EFBIG, with SIGXFSZ ignored, as ENOSPC would on a full disk). Its lines are dropped without reaching its caller,
// and once the file has room again the same open file takes the next line.
TEST_F(BadInputTest, AFullDiskDropsLinesAndTheNextLineTriesAgain) {
    // 1 MiB is far above the child's one-block file-size limit, so every append fails from its
    // first byte.
    constexpr std::uint64_t kFull = 1 << 20;
    makeFile(kLog, kFull);
    // trap '' XFSZ makes an over-limit write return an error instead of killing the child. exec
    // passes both the ignored signal and the limit on to the writer.
    const std::string command =
        std::string("trap '' XFSZ; ulimit -f 1 && exec '") + QUILLON_LOGGER_FULL_DISK_WRITER + "' '" + dir_ + "'";
    FILE* child = ::popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    char sizeWhileFull[32] = {};
    // The child prints the file's size after draining its two lines; a size still equal to kFull
    // shows that neither line got in.
    const bool reported = std::fgets(sizeWhileFull, sizeof sizeWhileFull, child) != nullptr;
    EXPECT_EQ(::pclose(child), 0);
    ASSERT_TRUE(reported);
    EXPECT_EQ(std::string(sizeWhileFull), std::to_string(kFull) + "\n");

    const std::string text = read(kLog);
    // The child empties the file before its last line, so only that line remains: one line feed, a
    // header with the child's category, and the message.
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(text.front(), '[');
    EXPECT_NE(text.find("] [info] [Child] ["), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("] written\n")) << text;
    // The failed writes leave no rotated file or lock behind.
    EXPECT_EQ(names(), std::vector<std::string>{kLog});
}

// The path is computed once: a second call returns the same string object.
TEST(FileLoggingLocation, IsLibraryQuillonLogsInTheHomeFolder) {
    const std::string& path = FileLoggingLocation::path();
    EXPECT_EQ(path, platform::FileSystem::appendingPathComponent(platform::homeDirectory(), "Library/Quillon/Logs"));
    EXPECT_EQ(&FileLoggingLocation::path(), &path);
}

// shared() returns the same pointer on each call, uses the home-folder location with fixed file
// names, and drainShared must finish within five seconds.
TEST(FileLoggerImplementation, TheSharedWriterUsesTheLocationAndFixedNames) {
    const auto& shared = FileLoggerImplementation::shared();
    EXPECT_EQ(shared, FileLoggerImplementation::shared());
    EXPECT_EQ(shared->logDir(), FileLoggingLocation::path());
    EXPECT_EQ(shared->logName(), "quillon-for-xcode.log");
    EXPECT_EQ(shared->lockFilePath(), FileLoggingLocation::path() + "/quillon-for-xcode.log.lock");
    EXPECT_TRUE(FileLoggerImplementation::drainShared(std::chrono::seconds(5)));
}

} // namespace
} // namespace logger
