/*
 * Tests Subprocess::run, which starts a program by path with an explicit argument vector and
 * environment, waits for it, and returns a SubprocessTermination holding the exit code or signal.
 * A FakeLaunchctl fixture in a temporary folder records each invocation's arguments, environment
 * and open descriptors, and can be told to write output or exit with a given code. The cases cover
 * how termination is reported, exact passing of arguments and environment, and which descriptors
 * are inherited. They also cover draining a large output, returning while a background program
 * holds the pipe, start failures thrown as SubprocessError, and rejection of inputs that cannot be
 * passed on.
 */
#include "Platform/Foundation/Subprocess.hpp"

#include "Tests/Fixtures/FakeLaunchctl/Harness/FakeLaunchctl.hpp"
#include "Tests/Fixtures/FakeLaunchctl/Harness/TemporaryFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <string>

namespace fs = std::filesystem;
using platform::Subprocess;
using platform::SubprocessError;
using platform::SubprocessTermination;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

// Contains only PATH, so the shell can find external programs such as sleep while the child gets
// no other variables.
const Subprocess::Environment shellEnvironment{{"PATH", "/usr/bin:/bin"}};

SubprocessTermination runShell(const std::string& script) {
    return Subprocess::run("/bin/sh", {"-c", script}, shellEnvironment);
}

// Resolves what one of this process's descriptors refers to through /proc, to compare with what
// the child recorded.
std::string ownDescriptorTarget(int descriptor) {
    return fs::read_symlink("/proc/self/fd/" + std::to_string(descriptor)).string();
}

class SubprocessTest : public testing::Test {
protected:
    fixtures::TemporaryFolder folder;
    // Declared after folder because members are initialised in declaration order, so the folder
    // exists when the fake is placed in it.
    fixtures::FakeLaunchctl fake{folder.path()};
};

// How the child ended reaches the caller unchanged.
struct TerminationCase {
    const char* script;
    SubprocessTermination expected;
};

// Names each parameterised case by its script in GoogleTest output.
void PrintTo(const TerminationCase& c, std::ostream* os) {
    *os << c.script;
}

class SubprocessTerminationTest : public testing::TestWithParam<TerminationCase> {};

TEST_P(SubprocessTerminationTest, ReportsHowTheChildEnded) {
    EXPECT_EQ(runShell(GetParam().script), GetParam().expected);
}

// In the kill cases $$ is the shell's own id, so the shell dies by the signal. That death is
// reported as uncaughtSignal with the signal number (15, 9), not as an exit status.
INSTANTIATE_TEST_SUITE_P(
    Statuses, SubprocessTerminationTest,
    testing::Values(TerminationCase{"exit 0", {SubprocessTermination::Reason::exit, 0}},
                    TerminationCase{"exit 1", {SubprocessTermination::Reason::exit, 1}},
                    TerminationCase{"exit 64", {SubprocessTermination::Reason::exit, 64}},
                    TerminationCase{"exit 255", {SubprocessTermination::Reason::exit, 255}},
                    TerminationCase{"kill -TERM $$", {SubprocessTermination::Reason::uncaughtSignal, 15}},
                    TerminationCase{"kill -KILL $$", {SubprocessTermination::Reason::uncaughtSignal, 9}}));

TEST(SubprocessTermination, OnlyAnExitWithZeroSucceeds) {
    EXPECT_TRUE((SubprocessTermination{SubprocessTermination::Reason::exit, 0}.succeeded()));
    EXPECT_FALSE((SubprocessTermination{SubprocessTermination::Reason::exit, 3}.succeeded()));
    // A signal with number 0 still fails, so the reason decides success as well as the number.
    EXPECT_FALSE((SubprocessTermination{SubprocessTermination::Reason::uncaughtSignal, 0}.succeeded()));
}

TEST_F(SubprocessTest, PassesTheArgumentVectorAsItIsWithoutAShell) {
    // Spaces, empty strings, shell metacharacters, quotes and raw non-ASCII bytes must all arrive
    // unchanged, which holds only if nothing reparses them.
    const std::vector<std::string> arguments{"load", "with space", "", "$HOME", "*", "a;b", "'\"", "--x=1", "\xC3\xA9"};
    ASSERT_TRUE(Subprocess::run(fake.path().string(), arguments, {}).succeeded());

    const auto invocations = fake.invocations();
    ASSERT_EQ(invocations.size(), 1u);
    // The recorded arguments include argv[0], which is expected to be the program path.
    std::vector<std::string> expected{fake.path().string()};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_THAT(invocations[0].arguments, ElementsAreArray(expected));
}

TEST_F(SubprocessTest, GivesTheChildExactlyTheEnvironmentAsked) {
    ASSERT_TRUE(Subprocess::run(fake.path().string(), {}, {{"PATH", "/usr/bin"}}).succeeded());
    ASSERT_TRUE(Subprocess::run(fake.path().string(), {}, {}).succeeded());
    ASSERT_TRUE(Subprocess::run(fake.path().string(), {}, {{"B", "two words"}, {"A", ""}, {"C", "x=y"}}).succeeded());

    const auto invocations = fake.invocations();
    ASSERT_EQ(invocations.size(), 3u);
    EXPECT_THAT(invocations[0].environment, ElementsAre("PATH=/usr/bin"));
    // An empty map yields an empty environment, not the parent's.
    EXPECT_THAT(invocations[1].environment, IsEmpty());
    // Unordered, because the order the child sees need not follow the map. An empty value and an
    // '=' inside a value are both kept.
    EXPECT_THAT(invocations[2].environment, testing::UnorderedElementsAre("A=", "B=two words", "C=x=y"));
}

TEST_F(SubprocessTest, SharesStandardInputAndErrorAndNoOtherDescriptor) {
    // A stream opens its file without close-on-exec: the child must still not receive it.
    std::ifstream heldOpen(fake.path(), std::ios::binary);
    ASSERT_TRUE(heldOpen.is_open());

    ASSERT_TRUE(Subprocess::run(fake.path().string(), {}, {}).succeeded());

    const auto invocations = fake.invocations();
    ASSERT_EQ(invocations.size(), 1u);
    const auto& descriptors = invocations[0].descriptors;
    std::vector<int> numbers;
    for (const auto& [number, target] : descriptors) {
        numbers.push_back(number);
    }
    // Only 0, 1 and 2 reach the child; the descriptor held by the ifstream does not.
    EXPECT_THAT(numbers, ElementsAre(0, 1, 2));
    EXPECT_EQ(descriptors.at(0), ownDescriptorTarget(0));
    EXPECT_EQ(descriptors.at(2), ownDescriptorTarget(2));
    // Standard output is replaced by a pipe that run reads, so it differs from the parent's
    // stdout.
    EXPECT_TRUE(descriptors.at(1).starts_with("pipe:")) << descriptors.at(1);
    EXPECT_NE(descriptors.at(1), ownDescriptorTarget(1));
}

TEST_F(SubprocessTest, DrainsStandardOutputSoALargeWriterFinishes) {
    // Far beyond a pipe's capacity (64 KiB by default): a pipe nobody reads would block the child forever.
    fake.writeToStandardOutput("*", 16u << 20);
    fake.exitWith("*", 7);

    // Runs on another thread so that a hang shows up as a timeout instead of blocking the test.
    auto done = std::async(std::launch::async, [&] { return Subprocess::run(fake.path().string(), {"load"}, {}); });
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Each run killed lets the next one start; end them all so the future can be left.
        while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            fake.killStartedRuns();
        }
        FAIL() << "the child stayed blocked on its output";
    }
    // Exit code 7 can only come after all 16 MiB were written, so this shows the output was
    // drained.
    EXPECT_EQ(done.get(), (SubprocessTermination{SubprocessTermination::Reason::exit, 7}));
}

TEST_F(SubprocessTest, ReturnsWhenTheChildEndsEvenIfABackgroundProgramHoldsItsOutput) {
    const auto pidFile = folder.path() / "background.pid";
    auto done = std::async(std::launch::async,
                           [&] { return runShell("sleep 60 & echo $! > '" + pidFile.string() + "'; exit 3"); });
    const auto status = done.wait_for(std::chrono::seconds(10));
    // End the background program whatever happened, by its id.
    std::string pid;
    std::ifstream(pidFile) >> pid;
    // The id may be missing if the shell never wrote it, in which case there is nothing to kill.
    if (!pid.empty()) {
        runShell("kill " + pid);
    }
    ASSERT_EQ(status, std::future_status::ready);
    EXPECT_EQ(done.get(), (SubprocessTermination{SubprocessTermination::Reason::exit, 3}));
}

// What the system says about a program that cannot be started reaches the caller.
struct StartFailureCase {
    const char* name;
    int code;
    const char* description;
};

void PrintTo(const StartFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class SubprocessStartFailureTest : public testing::TestWithParam<StartFailureCase> {
protected:
    fixtures::TemporaryFolder folder;

    // Creates the failing target for the case: "missing" stays absent, "notExecutable" is a script
    // without execute permission, and "folder" is a directory.
    std::string prepare(const std::string& name) {
        const auto path = folder.path() / name;
        if (name == "notExecutable") {
            std::ofstream(path) << "#!/bin/sh\n";
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        } else if (name == "folder") {
            fs::create_directory(path);
        }
        return path.string();
    }
};

TEST_P(SubprocessStartFailureTest, ThrowsTheSystemsDescription) {
    const auto path = prepare(GetParam().name);
    try {
        Subprocess::run(path, {"load"}, {{"PATH", "/usr/bin"}});
        FAIL() << "started " << path;
    } catch (const SubprocessError& error) {
        // The code, the text and the domain all come from the errno of the failed start.
        EXPECT_EQ(error.code(), GetParam().code);
        EXPECT_EQ(error.localizedDescription(), GetParam().description);
        EXPECT_EQ(error.domain(), "NSPOSIXErrorDomain");
    }
}

// A directory fails with EACCES, like a file without execute permission.
INSTANTIATE_TEST_SUITE_P(Causes, SubprocessStartFailureTest,
                         testing::Values(StartFailureCase{"missing", ENOENT, "No such file or directory"},
                                         StartFailureCase{"notExecutable", EACCES, "Permission denied"},
                                         StartFailureCase{"folder", EACCES, "Permission denied"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Subprocess, RefusesWhatCannotReachTheChildIntact) {
    // The length of 3 keeps the embedded NUL, which a C string would cut off.
    const std::string withNul("a\0b", 3);
    struct Case {
        std::string path;
        std::vector<std::string> arguments;
        Subprocess::Environment environment;
    };
    // The cases are an empty path, a NUL in the path, an argument or a value, an empty variable
    // name, and an '=' in a name, which a NAME=value entry would misread.
    const std::vector<Case> cases{
        {"", {}, {}},
        {"/bin/true" + withNul, {}, {}},
        {"/bin/true", {withNul}, {}},
        {"/bin/true", {}, {{"", "x"}}},
        {"/bin/true", {}, {{"A=B", "x"}}},
        {"/bin/true", {}, {{"PATH", withNul}}},
    };
    for (const auto& c : cases) {
        try {
            Subprocess::run(c.path, c.arguments, c.environment);
            // ADD_FAILURE rather than FAIL, so the loop goes on to the remaining cases.
            ADD_FAILURE() << "accepted a case that cannot be passed on";
        } catch (const SubprocessError& error) {
            EXPECT_EQ(error.code(), EINVAL);
            EXPECT_EQ(error.localizedDescription(), "Invalid argument");
        }
    }
}

} // namespace
