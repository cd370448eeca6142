#include "ChildLine.hpp"
#include "LogFolderTest.hpp"
#include "Tests/Support/ChildProcess.hpp"

#include <vector>

namespace logger {
namespace {

using platform::ChildProcess;
using namespace std::string_literals;

// What the writer's "cat" step showed of its log file: the lines that parse, and the others.
struct Read {
    std::vector<ChildLine> lines;
    std::vector<std::string> torn;
};

// The output of the writer's "cat" step.
Read readCat(ChildProcess& writer) {
    Read read;
    for (std::string line = writer.readLine(); line != "end"; line = writer.readLine()) {
        if (line.empty()) {
            read.torn.push_back("(output ended before \"end\")");
            break;
        }
        const auto parsed = line.starts_with("line ") ? parseChildLine(std::string_view(line).substr(5)) : std::nullopt;
        if (parsed) {
            read.lines.push_back(*parsed);
        } else {
            read.torn.push_back(line.substr(0, 300));
        }
    }
    return read;
}

std::string describe(const std::vector<ChildLine>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line.tag + std::to_string(line.index) + " ";
    }
    return text;
}

using FullDiskTest = LogFolderTest;

// A file-size limit a little above the file's size: each line's write is cut short at the limit and then fails
// (EFBIG, with SIGXFSZ ignored), as on a disk that fills up in the middle of a line. The part that got in must not
// stay, or the next line written after it would be glued to it.
TEST_F(FullDiskTest, ALineCutShortByAFileSizeLimitLeavesNoPartBehind) {
    constexpr std::uint64_t kLimit = 2 * 512; // "ulimit -f 2" of dash, in blocks of 512 bytes
    constexpr std::uint64_t kHead = kLimit - 40;
    makeFolder();
    std::ofstream(logPath(), std::ios::binary) << std::string(kHead - 1, 'h') << '\n';

    ChildProcess writer("/bin/sh",
                        {"-c", "trap '' XFSZ; ulimit -f 2 && exec \"$0\" \"$@\"", QUILLON_LOGGER_FAULT_WRITER, dir_,
                         "log:B:3", "size", "truncate", "log:C:2", "cat"});
    EXPECT_EQ(writer.readLine(), "size " + std::to_string(kHead));
    const Read read = readCat(writer);
    EXPECT_EQ(writer.wait(), 0);
    EXPECT_TRUE(read.torn.empty()) << read.torn.front();
    EXPECT_EQ(describe(read.lines), "C0 C1 ");
}

// The disk itself is full: a tmpfs of 64 KiB in a mount namespace of the writer's own (so nothing outside sees it).
// The log file's last page takes lines until it is full; the line that crosses into the next page gets in only in
// part, and those after it not at all. Once a file is removed the next lines are written again, each whole.
TEST_F(FullDiskTest, OnAFullDiskLinesAreDroppedWholeAndLoggingResumesWhenThereIsRoomAgain) {
    const std::string mountPoint = root_.file("tmpfs");
    std::filesystem::create_directories(mountPoint);
    const std::string logs = mountPoint + "/Logs";
    const std::string filler = mountPoint + "/filler";
    std::vector<std::string> arguments = {
        "--mount",  "--propagation",
        "private",  "/bin/sh",
        "-c",       "mount -t tmpfs -o size=64k quillon \"$0\" && echo mounted && exec \"$@\"",
        mountPoint, QUILLON_LOGGER_FAULT_WRITER};
    for (const std::string& step :
         {logs, "log:A:1"s, "fill:" + filler, "log:B:40"s, "remove:" + filler, "log:C:3"s, "cat"s}) {
        arguments.push_back(step);
    }
    ChildProcess writer("/usr/bin/unshare", arguments, {.readStandardError = true});
    if (const std::string first = writer.readLine(); first != "mounted") {
        writer.wait();
        GTEST_SKIP() << "no tmpfs in a mount namespace of its own here: " << first;
    }
    const Read read = readCat(writer);
    EXPECT_EQ(writer.wait(), 0);
    EXPECT_TRUE(read.torn.empty()) << read.torn.front();

    // A0, then the B lines that fitted, in order, then every C line.
    const std::string written = describe(read.lines);
    ASSERT_GE(read.lines.size(), 5u) << written;
    std::size_t fitted = 0;
    while (1 + fitted < read.lines.size() && read.lines[1 + fitted].tag == "B") {
        ++fitted;
    }
    std::string expected = "A0 ";
    for (std::size_t index = 0; index < fitted; ++index) {
        expected += "B" + std::to_string(index) + " ";
    }
    expected += "C0 C1 C2 ";
    EXPECT_EQ(written, expected);
    EXPECT_GT(fitted, 0u);
    EXPECT_LT(fitted, 40u);
}

} // namespace
} // namespace logger
