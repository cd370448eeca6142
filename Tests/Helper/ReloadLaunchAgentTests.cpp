/*
 * ReloadLaunchAgent is tested directly, without the command line, against a fake launchctl. The
 * tests cover the plist path it builds from home and identifier, and the unload-then-load order
 * with an environment of PATH alone. An unload failure is ignored, while any failed load throws
 * helper::E with one fixed message. A launchctl that cannot start surfaces as a SubprocessError
 * carrying the errno, and a run that produces much output must still finish.
 */
#include "Helper/Commands/ReloadLaunchAgent.hpp"

#include "Helper/Commands/E.hpp"
#include "Platform/Foundation/Subprocess.hpp"
#include "Tests/Fixtures/FakeLaunchctl/Harness/FakeLaunchctl.hpp"
#include "Tests/Fixtures/FakeLaunchctl/Harness/TemporaryFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <ostream>
#include <string>

using helper::ReloadLaunchAgent;
using testing::ElementsAre;

namespace {

// Without the "Error: " prefix the command line adds. Both localizedDescription and
// errorDescription must equal it.
constexpr const char* restartFailure = "Failed to restart. Please make sure the launch agent is already loaded.";

class ReloadLaunchAgentTest : public testing::Test {
protected:
    fixtures::TemporaryFolder folder;
    fixtures::FakeLaunchctl fake{folder.path()};
    std::string home = (folder.path() / "home").string();
    // Declared after fake and home, which its initializer uses. The lambda reads home through this
    // at each call.
    ReloadLaunchAgent::Surroundings surroundings{fake.path().string(), [this] { return home; }};
    ReloadLaunchAgent command{"dev.brennick.QuillonForXcode.ExtensionService"};

    std::string plistPath() const {
        return home + "/Library/LaunchAgents/dev.brennick.QuillonForXcode.ExtensionService.plist";
    }

    std::vector<std::vector<std::string>> argumentsOfEachRun() const {
        std::vector<std::vector<std::string>> result;
        for (const auto& invocation : fake.invocations()) {
            result.push_back(invocation.arguments);
        }
        return result;
    }
};

// One case: the home the provider returns, the identifier, and the full path expected.
struct PathCase {
    const char* home;
    const char* identifier;
    const char* expected;
};

// A failing case is named by its identifier and home instead of its raw pointers.
void PrintTo(const PathCase& c, std::ostream* os) {
    *os << '"' << c.identifier << "\" in " << c.home;
}

class LaunchAgentPlistPathTest : public testing::TestWithParam<PathCase> {};

// Only launchAgentPlistPath is called here, so the launchctl path in the surroundings is never
// used.
TEST_P(LaunchAgentPlistPathTest, IsUnderTheHomeFoldersLaunchAgents) {
    const ReloadLaunchAgent command{GetParam().identifier};
    const std::string home = GetParam().home;
    const ReloadLaunchAgent::Surroundings surroundings{"/bin/launchctl", [home] { return home; }};
    EXPECT_EQ(command.launchAgentPlistPath(surroundings), GetParam().expected);
}

// A trailing slash on home changes nothing ("/home/u/" gives the same path as "/home/u"). A home
// of "/" yields "/Library/..." with no doubled slash. The identifier is appended unchanged before
// ".plist".
INSTANTIATE_TEST_SUITE_P(
    Identifiers, LaunchAgentPlistPathTest,
    testing::Values(PathCase{"/home/u", "com.example.agent", "/home/u/Library/LaunchAgents/com.example.agent.plist"},
                    PathCase{"/home/u/", "com.example.agent", "/home/u/Library/LaunchAgents/com.example.agent.plist"},
                    PathCase{"/", "a", "/Library/LaunchAgents/a.plist"},
                    // Neither is rejected: a "/" names a subfolder, nothing names the file ".plist".
                    PathCase{"/home/u", "sub/agent", "/home/u/Library/LaunchAgents/sub/agent.plist"},
                    PathCase{"/home/u", "", "/home/u/Library/LaunchAgents/.plist"},
                    PathCase{"/home/u", "with space \xC3\xA9",
                             "/home/u/Library/LaunchAgents/with space \xC3\xA9.plist"}));

// The unload comes first, then the load. Each run gets the plist path as its one argument after
// the verb and an environment of exactly PATH=/usr/bin.
TEST_F(ReloadLaunchAgentTest, UnloadsThenLoadsTheAgentWithOnlyASearchPath) {
    command.run(surroundings);

    const auto invocations = fake.invocations();
    ASSERT_EQ(invocations.size(), 2u);
    EXPECT_THAT(invocations[0].arguments, ElementsAre(fake.path().string(), "unload", plistPath()));
    EXPECT_THAT(invocations[1].arguments, ElementsAre(fake.path().string(), "load", plistPath()));
    for (const auto& invocation : invocations) {
        EXPECT_THAT(invocation.environment, ElementsAre("PATH=/usr/bin"));
    }
}

// Each round uses a fresh folder and fake so the invocations of the two rounds do not mix. The
// same command object serves both rounds.
TEST_F(ReloadLaunchAgentTest, LoadsEvenWhenTheUnloadFails) {
    // launchctl answers an agent that is not loaded with a non-zero status; a crash must not stop the load either.
    for (const bool bySignal : {false, true}) {
        fixtures::TemporaryFolder otherFolder;
        fixtures::FakeLaunchctl otherFake{otherFolder.path()};
        if (bySignal) {
            otherFake.killedBySignal("unload");
        } else {
            otherFake.exitWith("unload", 3);
        }
        const ReloadLaunchAgent::Surroundings other{otherFake.path().string(), [this] { return home; }};

        EXPECT_NO_THROW(command.run(other));

        const auto invocations = otherFake.invocations();
        ASSERT_EQ(invocations.size(), 2u);
        EXPECT_EQ(invocations[1].arguments.at(1), "load");
    }
}

// A status of -1 stands for death by signal, set with killedBySignal. ADD_FAILURE, unlike FAIL,
// lets the loop go on to the next status.
TEST_F(ReloadLaunchAgentTest, AFailedLoadThrowsTheSameErrorWhateverTheStatus) {
    for (const int status : {1, 5, 255, -1}) {
        fixtures::TemporaryFolder otherFolder;
        fixtures::FakeLaunchctl otherFake{otherFolder.path()};
        if (status < 0) {
            otherFake.killedBySignal("load");
        } else {
            otherFake.exitWith("load", status);
        }
        const ReloadLaunchAgent::Surroundings other{otherFake.path().string(), [this] { return home; }};

        try {
            command.run(other);
            ADD_FAILURE() << "a failed load passed for status " << status;
        } catch (const helper::E& error) {
            EXPECT_EQ(error.localizedDescription(), restartFailure);
            EXPECT_EQ(error.errorDescription, restartFailure);
        }
    }
}

// The error keeps the errno of the failed start as its code, with the system's text for it as the
// description.
TEST_F(ReloadLaunchAgentTest, ALaunchctlThatCannotStartGivesTheSystemsDescription) {
    const ReloadLaunchAgent::Surroundings missing{(folder.path() / "no-such-launchctl").string(),
                                                  [this] { return home; }};
    try {
        command.run(missing);
        FAIL() << "a missing launchctl passed";
    } catch (const platform::SubprocessError& error) {
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_EQ(error.localizedDescription(), "No such file or directory");
    }
}

// Each run writes 4 MiB (4u << 20 bytes), more than a pipe buffer holds, so a run whose output is
// not drained would block. The 20-second wait turns such a hang into a failure.
TEST_F(ReloadLaunchAgentTest, AChattyLaunchctlDoesNotBlockTheTool) {
    fake.writeToStandardOutput("*", 4u << 20);

    auto done = std::async(std::launch::async, [&] { command.run(surroundings); });
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Each run killed lets the next one start; end them all so the future can be left.
        while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            fake.killStartedRuns();
        }
        FAIL() << "launchctl stayed blocked on its output";
    }
    // get rethrows anything run threw on its thread, which EXPECT_NO_THROW then reports.
    EXPECT_NO_THROW(done.get());
    EXPECT_EQ(fake.invocations().size(), 2u);
}

} // namespace
