/*
 * Helper::main is run in process with string streams for both outputs and surroundings that name a
 * fake launchctl and a home provider. Each test can then check the status, both streams and what
 * the fake recorded. Help requests must print to standard output, return 0 and start nothing.
 * Malformed command lines must print usage to standard error, return 64 and start nothing. A
 * reload runs launchctl twice, and only a failed load or a launchctl that cannot start is
 * reported.
 */
#include "Helper/Commands/Helper.hpp"

#include "Tests/Fixtures/FakeLaunchctl/Harness/FakeLaunchctl.hpp"
#include "Tests/Fixtures/FakeLaunchctl/Harness/TemporaryFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using helper::Helper;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

// Members are built in declaration order, so folder exists before fake is created inside it.
class HelperCommandLineTest : public testing::Test {
protected:
    fixtures::TemporaryFolder folder;
    fixtures::FakeLaunchctl fake{folder.path()};
    std::string home = (folder.path() / "home").string();
    std::ostringstream out;
    std::ostringstream err;

    // The home lambda captures this and reads home at each call, not when run is entered.
    int run(const std::vector<std::string>& arguments) {
        return Helper::main(arguments, out, err, {fake.path().string(), [this] { return home; }});
    }
};

// One help request: the command line and the texts that must each appear in the printed help.
struct HelpCase {
    std::vector<std::string> arguments;
    std::vector<std::string> shown;
};

// gtest names a failing case by this, as "helper reload-launch-agent --help", instead of dumping
// the struct's bytes.
void PrintTo(const HelpCase& c, std::ostream* os) {
    *os << "helper";
    for (const auto& argument : c.arguments) {
        *os << ' ' << argument;
    }
}

class HelperHelpTest : public HelperCommandLineTest, public testing::WithParamInterface<HelpCase> {};

TEST_P(HelperHelpTest, ShowsHelpOnStandardOutputAndSucceeds) {
    EXPECT_EQ(run(GetParam().arguments), 0);
    for (const auto& text : GetParam().shown) {
        EXPECT_THAT(out.str(), HasSubstr(text));
    }
    // No help text may offer a --version option; the usage error cases reject that flag too.
    EXPECT_THAT(out.str(), Not(HasSubstr("--version")));
    EXPECT_THAT(err.str(), IsEmpty());
    EXPECT_THAT(fake.invocations(), IsEmpty());
}

const std::vector<std::string> rootHelp{"helper", "Helper CLI for Brennick for Xcode", "reload-launch-agent",
                                        "Reload the launch agent"};
const std::vector<std::string> subcommandHelp{"reload-launch-agent", "Reload the launch agent", "--service-identifier",
                                              "<service-identifier>", "The service identifier of the service."};

// -h works like --help. A help flag also wins over options that follow it: "reload-launch-agent -h
// --service-identifier x" shows the subcommand help and starts nothing.
INSTANTIATE_TEST_SUITE_P(
    Requests, HelperHelpTest,
    testing::Values(HelpCase{{}, rootHelp}, HelpCase{{"--help"}, rootHelp}, HelpCase{{"-h"}, rootHelp},
                    HelpCase{{"reload-launch-agent", "--help"}, subcommandHelp},
                    HelpCase{{"reload-launch-agent", "-h", "--service-identifier", "x"}, subcommandHelp}));

class HelperUsageErrorTest : public HelperCommandLineTest,
                             public testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(HelperUsageErrorTest, ReportsOnStandardErrorWithStatus64AndRunsNothing) {
    EXPECT_EQ(run(GetParam()), 64);
    EXPECT_THAT(out.str(), IsEmpty());
    EXPECT_THAT(err.str(), HasSubstr("Usage"));
    EXPECT_THAT(fake.invocations(), IsEmpty());
}

// One mistake each: no option, an option without a value, an extra word, an unknown option, the
// short -s, an unknown subcommand, an option without a subcommand, and --version.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, HelperUsageErrorTest,
    testing::Values(std::vector<std::string>{"reload-launch-agent"},
                    std::vector<std::string>{"reload-launch-agent", "--service-identifier"},
                    std::vector<std::string>{"reload-launch-agent", "--service-identifier", "a", "extra"},
                    std::vector<std::string>{"reload-launch-agent", "--service-identifier", "a", "--unknown"},
                    std::vector<std::string>{"reload-launch-agent", "-s", "a"},
                    std::vector<std::string>{"reload-agent", "--service-identifier", "a"},
                    std::vector<std::string>{"--service-identifier", "a"}, std::vector<std::string>{"--version"}));

// The 1000 bytes each launchctl run writes must not show up on out. The second recorded run is the
// load of home/Library/LaunchAgents/<identifier>.plist.
TEST_F(HelperCommandLineTest, AReloadDoneSucceedsSilently) {
    fake.writeToStandardOutput("*", 1000);

    EXPECT_EQ(run({"reload-launch-agent", "--service-identifier", "com.example.agent"}), 0);

    EXPECT_THAT(out.str(), IsEmpty());
    EXPECT_THAT(err.str(), IsEmpty());
    const auto invocations = fake.invocations();
    ASSERT_EQ(invocations.size(), 2u);
    EXPECT_THAT(invocations[1].arguments, testing::ElementsAre(fake.path().string(), "load",
                                                               home + "/Library/LaunchAgents/com.example.agent.plist"));
}

// The joined --service-identifier=value form must give the same plist path as the two-word form,
// already on the first run, the unload.
TEST_F(HelperCommandLineTest, TakesTheValueInEitherSpelling) {
    EXPECT_EQ(run({"reload-launch-agent", "--service-identifier=com.example.agent"}), 0);
    const auto invocations = fake.invocations();
    ASSERT_EQ(invocations.size(), 2u);
    EXPECT_EQ(invocations[0].arguments.at(2), home + "/Library/LaunchAgents/com.example.agent.plist");
}

// A load ending with 2 gives status 1 and exactly one line on standard error, the restart message
// with the "Error: " prefix.
TEST_F(HelperCommandLineTest, AFailedLoadIsReportedWithStatus1) {
    fake.exitWith("load", 2);

    EXPECT_EQ(run({"reload-launch-agent", "--service-identifier", "com.example.agent"}), 1);

    EXPECT_THAT(out.str(), IsEmpty());
    EXPECT_EQ(err.str(), "Error: Failed to restart. Please make sure the launch agent is already loaded.\n");
}

// A failing unload with a successful load still returns 0 and writes nothing to standard error.
TEST_F(HelperCommandLineTest, AFailedUnloadAloneIsNotReported) {
    fake.exitWith("unload", 1);

    EXPECT_EQ(run({"reload-launch-agent", "--service-identifier", "com.example.agent"}), 0);
    EXPECT_THAT(err.str(), IsEmpty());
}

// A launchctl path that does not exist gives status 1 and the system's text for ENOENT after
// "Error: ".
TEST_F(HelperCommandLineTest, ALaunchctlThatCannotStartIsReportedByTheSystemsDescription) {
    const int status = Helper::main({"reload-launch-agent", "--service-identifier", "a"}, out, err,
                                    {(folder.path() / "missing").string(), [this] { return home; }});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.str(), "Error: No such file or directory\n");
}

} // namespace
