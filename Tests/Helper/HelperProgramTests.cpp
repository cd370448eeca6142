// The built program itself: what reaches the terminal, its exit status, and that it really starts "/bin/launchctl".
// A fake launchctl can only be put there inside a private mount namespace (as root), through an overlay whose writable
// layer lives in a tmpfs of that namespace, so the real /bin is never touched; elsewhere those tests are skipped.
#include "Platform/Foundation/Subprocess.hpp"
#include "Tests/Fixtures/FakeLaunchctl/Harness/FakeLaunchctl.hpp"
#include "Tests/Fixtures/FakeLaunchctl/Harness/TemporaryFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::Subprocess;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// A wrapper script exits with this status when the fake launchctl cannot be put in place, and
// skipIfUnarranged turns it into a skip. A program that itself exited 77 would be read as a skip
// too; the statuses the tests expect are 0, 1 and 64.
constexpr int skipStatus = 77;
// The program prints this line after launchctl's own output when the load fails. It is compared
// whole, trailing newline included, so any change of wording breaks the test.
constexpr const char* restartFailureLine =
    "Error: Failed to restart. Please make sure the launch agent is already loaded.\n";

// Single quotes keep spaces and other shell characters in one word. A quote inside them cannot be
// escaped, so it closes the quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string result = "'";
    for (const char c : text) {
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return result + "'";
}

// Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string,
// because the iterator starts at end of stream.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What one run left behind: the exit status and the whole text of each stream, read from the files
// the command line redirected them to.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Each test gets its own temporary folder. home names a subfolder of it that nothing here creates.
class HelperProgramTest : public testing::Test {
protected:
    fixtures::TemporaryFolder folder;
    std::string home = (folder.path() / "home").string();

    // `environment` is the whole environment of the program, as `env -i` takes it.
    std::string commandLine(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
        // The time limit only keeps a program stuck by a fault from stopping the whole test run.
        std::string line = "exec /usr/bin/timeout -s KILL 60 /usr/bin/env -i";
        // env -i starts from an empty environment, so the program sees exactly these variables.
        // Quoting keeps each one a single word even when it holds spaces.
        for (const auto& variable : environment) {
            line += " " + quoted(variable);
        }
        line += " " + quoted(QUILLON_HELPER_PROGRAM);
        for (const auto& argument : arguments) {
            line += " " + quoted(argument);
        }
        // Both streams go to files in the test folder and finish reads them after the run. Through
        // exec, the shell's status is the one timeout passes on, which is the program's own unless
        // the time limit ended it.
        return line + " >" + quoted((folder.path() / "out").string()) + " 2>" +
               quoted((folder.path() / "err").string());
    }

    // The outer shell must have exited rather than died by a signal. Its status reaches the
    // program through the chain of exec, timeout and env.
    Outcome finish(const platform::SubprocessTermination& termination) {
        EXPECT_EQ(termination.reason, platform::SubprocessTermination::Reason::exit);
        return {termination.status, readFile(folder.path() / "out"), readFile(folder.path() / "err")};
    }

    // PATH here only lets sh find timeout and env; the program itself gets HOME alone. Whatever
    // stands at /bin/launchctl on this machine is what it meets.
    Outcome runDirectly(const std::vector<std::string>& arguments) {
        return finish(
            Subprocess::run("/bin/sh", {"-c", commandLine(arguments, {"HOME=" + home})}, {{"PATH", "/usr/bin:/bin"}}));
    }

    // Runs the program with `fake` standing at /bin/launchctl. Status skipStatus means it could not be arranged; the
    // reason is in the file "skip".
    Outcome runWithLaunchctl(const fixtures::FakeLaunchctl& fake, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment) {
        // The tmpfs is mounted on layers so the overlay's upper and work folders, which must share
        // one filesystem, are both made on it after the mount.
        const auto layers = folder.path() / "layers";
        fs::create_directory(layers);
        const std::string skipFile = quoted((folder.path() / "skip").string());
        // Appends a fallback to the preceding command: if it fails, the reason goes to the skip
        // file and the shell exits 77. The reason is placed between single quotes unescaped, so it
        // may hold no single quote.
        const auto orSkip = [&](const std::string& reason) {
            return " || { echo '" + reason + "' >" + skipFile + "; exit 77; }";
        };
        // Runs inside the private mount namespace. /bin is first resolved with readlink -f, so
        // that the overlay covers the real folder where /bin is a link. The link to the fake then
        // lands in the tmpfs upper layer and vanishes with the namespace. Last, the program is
        // started exactly as in runDirectly.
        const std::string inside = "bin=$(readlink -f /bin)\n"
                                   "mount -t tmpfs tmpfs " +
                                   quoted(layers.string()) + orSkip("no tmpfs") +
                                   "\n"
                                   "mkdir " +
                                   quoted((layers / "upper").string()) + " " + quoted((layers / "work").string()) +
                                   "\n"
                                   "mount -t overlay overlay -o lowerdir=\"$bin\",upperdir=" +
                                   quoted((layers / "upper").string()) +
                                   ",workdir=" + quoted((layers / "work").string()) + " \"$bin\"" +
                                   orSkip("no overlay") +
                                   "\n"
                                   "ln -sf " +
                                   quoted(fake.path().string()) + " /bin/launchctl" + orSkip("no link") + "\n" +
                                   commandLine(arguments, environment) + "\n";
        // Root and a working unshare --mount are checked before anything is mounted. exec hands
        // the status of the inner script straight back, so an exit 77 from any step reaches finish
        // unchanged. Private propagation keeps the mounts out of the host's namespace.
        const std::string outside = "[ \"$(id -u)\" = 0 ] || { echo 'not root' >" + skipFile +
                                    "; exit 77; }\n"
                                    "unshare --mount true 2>/dev/null || { echo 'no mount namespace' >" +
                                    skipFile +
                                    "; exit 77; }\n"
                                    "exec unshare --mount --propagation private /bin/sh -c " +
                                    quoted(inside) + "\n";
        // The sbin folders are added so mount and unshare can be found; the program still gets
        // only what env -i passes.
        return finish(Subprocess::run("/bin/sh", {"-c", outside}, {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}}));
    }

    // Turns skipStatus into a skipped test, quoting the reason the wrapper wrote to the skip file.
    void skipIfUnarranged(const Outcome& outcome) {
        if (outcome.status == skipStatus) {
            GTEST_SKIP() << "no fake /bin/launchctl here: " << readFile(folder.path() / "skip");
        }
    }
};

// Both an empty command line and --help must print help to standard output and exit 0. Each run
// overwrites the out and err files of the last.
TEST_F(HelperProgramTest, ShowsHelpOnStandardOutput) {
    for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"--help"}}) {
        const auto outcome = runDirectly(arguments);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_THAT(outcome.out, HasSubstr("Helper CLI for Brennick for Xcode"));
        EXPECT_THAT(outcome.err, IsEmpty());
    }
}

// The subcommand without its required option must exit 64 with nothing on standard output and name
// the option on standard error.
TEST_F(HelperProgramTest, ReportsAUsageErrorWithStatus64) {
    const auto outcome = runDirectly({"reload-launch-agent"});
    EXPECT_EQ(outcome.status, 64);
    EXPECT_THAT(outcome.out, IsEmpty());
    EXPECT_THAT(outcome.err, HasSubstr("--service-identifier"));
}

// Meaningful only where /bin/launchctl is absent. The start at that fixed path then fails, and the
// program reports the system's description of ENOENT with status 1.
TEST_F(HelperProgramTest, StartsTheSystemsLaunchctl) {
    if (fs::exists("/bin/launchctl")) {
        GTEST_SKIP() << "this machine has a /bin/launchctl; the program must not run it here";
    }
    const auto outcome = runDirectly({"reload-launch-agent", "--service-identifier", "com.example.agent"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "Error: No such file or directory\n");
}

// Every run of the fake ("*") writes 1 MiB (1u << 20 bytes) to standard output, and the unload
// also fails with a message. The program must still succeed, keep launchctl's output off its own
// standard output and pass only launchctl's standard error through. SECRET=1 must not reach
// launchctl, whose environment is exactly PATH=/usr/bin.
TEST_F(HelperProgramTest, ReloadsThroughBinLaunchctlShowingOnlyItsStandardError) {
    fixtures::FakeLaunchctl fake{folder.path()};
    fake.writeToStandardError("unload", "launchctl: not loaded");
    fake.exitWith("unload", 1);
    fake.writeToStandardOutput("*", 1u << 20);

    const auto outcome = runWithLaunchctl(fake, {"reload-launch-agent", "--service-identifier", "com.example.agent"},
                                          {"HOME=" + home, "SECRET=1"});
    skipIfUnarranged(outcome);

    EXPECT_EQ(outcome.status, 0);
    EXPECT_THAT(outcome.out, IsEmpty());
    EXPECT_EQ(outcome.err, "launchctl: not loaded\n");
    const std::string plist = home + "/Library/LaunchAgents/com.example.agent.plist";
    const auto invocations = fake.invocations();
    ASSERT_EQ(invocations.size(), 2u);
    EXPECT_THAT(invocations[0].arguments, ElementsAre("/bin/launchctl", "unload", plist));
    EXPECT_THAT(invocations[1].arguments, ElementsAre("/bin/launchctl", "load", plist));
    for (const auto& invocation : invocations) {
        EXPECT_THAT(invocation.environment, ElementsAre("PATH=/usr/bin"));
    }
}

// A load ending with status 5 makes the program exit 1, with launchctl's line first and the
// restart failure line after it.
TEST_F(HelperProgramTest, AFailedLoadEndsWithTheMessageAfterLaunchctlsOwn) {
    fixtures::FakeLaunchctl fake{folder.path()};
    fake.writeToStandardError("load", "launchctl: cannot load");
    fake.exitWith("load", 5);

    const auto outcome =
        runWithLaunchctl(fake, {"reload-launch-agent", "--service-identifier", "com.example.agent"}, {"HOME=" + home});
    skipIfUnarranged(outcome);

    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.out, IsEmpty());
    EXPECT_EQ(outcome.err, std::string("launchctl: cannot load\n") + restartFailureLine);
}

// The expected home comes from the password database through getent, with a trailing slash dropped
// unless the home is "/". For "/" the expected prefix is empty, so the path starts at /Library.
// Both an unset HOME and a relative one must fall back to this entry.
TEST_F(HelperProgramTest, WithoutAnAbsoluteHomeUsesTheUsersEntry) {
    fixtures::FakeLaunchctl fake{folder.path()};
    const auto passwdHome = folder.path() / "passwd-home";
    Subprocess::run("/bin/sh", {"-c", "getent passwd \"$(id -u)\" | cut -d: -f6 > " + quoted(passwdHome.string())},
                    {{"PATH", "/usr/bin:/bin"}});
    std::string expectedHome;
    std::getline(std::ifstream(passwdHome), expectedHome);
    if (expectedHome.empty() || expectedHome.front() != '/') {
        GTEST_SKIP() << "the user has no usable entry in the password database";
    }
    if (expectedHome.size() > 1 && expectedHome.back() == '/') {
        expectedHome.pop_back();
    }

    for (const auto& environment : {std::vector<std::string>{}, std::vector<std::string>{"HOME=relative/home"}}) {
        // The record file gathers invocations across runs of the fake. Removing it leaves
        // invocations() with only this run's two calls.
        fs::remove(folder.path() / fixtures::FakeLaunchctl::recordFileName);
        const auto outcome = runWithLaunchctl(fake, {"reload-launch-agent", "--service-identifier", "a"}, environment);
        skipIfUnarranged(outcome);

        EXPECT_EQ(outcome.status, 0) << outcome.err;
        const auto invocations = fake.invocations();
        ASSERT_EQ(invocations.size(), 2u);
        EXPECT_EQ(invocations[1].arguments.at(2),
                  (expectedHome == "/" ? "" : expectedHome) + "/Library/LaunchAgents/a.plist");
    }
}

} // namespace
