// The launcher against a scripted workspace on a hand-driven clock: adoption, the three attempts with their waits and
// log lines, the final scan, and what a launch in progress answers.
#include "Parlex/Sources/ExtensionServiceLauncher.hpp"
#include "Platform/AppKit/WorkspaceError.hpp"
#include "Tests/Parlex/Core/ParlexTestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

namespace parlex::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

// Each helper hands the launcher's operation to `await`, which runs it as a task on the global
// pool while the test thread blocks for the result; a test fails and throws if the task does not
// end within the safety net.
class ExtensionServiceLauncherTest : public ParlexTest {
protected:
    bool isValid() {
        return await([this] { return launcher->isApplicationValid(); });
    }
    void launch() {
        await([this] { return launcher->launch(); });
    }
    bool isLaunching() {
        return await([this] { return launcher->isLaunching(); });
    }
    std::shared_ptr<platform::RunningApplication> application() {
        return await([this] { return launcher->application(); });
    }
    // Waits until the launch in progress has ended.
    void waitForLaunchToEnd() {
        // The launch goes on in the background after `launch()` returns, so the flag is polled.
        // `eventually` gives up after the safety net, which fails the expectation instead of
        // hanging the test.
        EXPECT_TRUE(eventually([this] { return !isLaunching(); }));
    }
    // Opens fail until `successAt`, which yields `opened` (0: every open fails).
    void openSucceedsAt(int successAt, std::shared_ptr<platform::RunningApplication> opened) {
        // The counter spans every open of the launch: with `successAt` 2, the first open throws
        // `launchFailed`, the second returns `opened`, and a third would throw again. The counter
        // is incremented before the comparison, so it is never 0 when compared.
        workspace.setOpenResponder([this, successAt, opened](const platform::URL&, const platform::OpenConfiguration&) {
            if (++opens_ != successAt) {
                throw platform::WorkspaceError(platform::WorkspaceError::Code::launchFailed, "no");
            }
            return opened;
        });
    }

    // Built as a member after the `ParlexTest` base, so `surroundings` already holds the fake
    // clock, workspace and logger.
    std::shared_ptr<ExtensionServiceLauncher> launcher =
        ExtensionServiceLauncher::make(base, mainBundleURL, surroundings);

private:
    // Atomic because the open responder runs on the launcher's pool thread, not on the test
    // thread.
    std::atomic<int> opens_{0};
};

// The identifier is the base followed by ".ExtensionService", and the application path is the main
// bundle path followed by the application's name. Before any launch nothing is under way and there
// is no record.
TEST_F(ExtensionServiceLauncherTest, NamesTheApplicationAfterTheBaseAndFindsItBesideTheMainBundle) {
    EXPECT_EQ(launcher->appIdentifier(), "dev.brennick.tests.ExtensionService");
    EXPECT_EQ(launcher->appURL().path(), "/opt/Quillon/Parlex/Quillon Extension.app");
    EXPECT_FALSE(isLaunching());
    EXPECT_EQ(application(), nullptr);
}

// Pid 7 has no identifier and pid 8 has a different one, so both are skipped. The listed service
// with pid 42 is adopted, and no open is made.
TEST_F(ExtensionServiceLauncherTest, AdoptsARunningInstanceWithoutOpeningAnything) {
    workspace.addRunningApplication(std::make_shared<platform::FakeRunningApplication>(7, std::nullopt));
    workspace.addRunningApplication(std::make_shared<platform::FakeRunningApplication>(8, "dev.brennick.tests.Other"));
    const auto running = extensionService(42);

    launch();

    EXPECT_THAT(messages(),
                ElementsAre("Launching extension service app.", "Extension service app already running with PID: 42"));
    EXPECT_TRUE(allInfo());
    EXPECT_THAT(workspace.openCalls(), IsEmpty());
    EXPECT_FALSE(isLaunching());
    EXPECT_EQ(application(), running);
}

// `isValid` answers from the record alone. Here the same scan count proves that no process scan
// happens, and a terminated flag overrides the workspace listing.
TEST_F(ExtensionServiceLauncherTest, ValidityNeedsALiveRecordAndAsksOnlyTheRecord) {
    EXPECT_FALSE(isValid()) << "no record yet";
    const auto running = extensionService(42);
    launch();
    const auto logged = messages().size();
    const int scans = workspace.runningApplicationsCallCount();

    EXPECT_TRUE(isValid());
    EXPECT_EQ(messages().back(), "Service app found: 42 Optional(\"dev.brennick.tests.ExtensionService\")");
    // The record holds its process: whatever a scan would say now, a live record is the application.
    workspace.setRunningApplications({});
    EXPECT_TRUE(isValid());
    EXPECT_EQ(workspace.runningApplicationsCallCount(), scans) << "a request must not scan the processes";

    workspace.setRunningApplications({running});
    running->setTerminated(true);
    EXPECT_FALSE(isValid()) << "terminated, even though still listed";
    // Over the three questions asked since the launch, exactly two lines are added, and the second
    // answer's line is the found line checked above.
    EXPECT_EQ(messages().size(), logged + 2);
    EXPECT_EQ(application(), running) << "a question never clears the record";
}

// The found line prints the record's identifier as `Optional("...")`, or `nil` when it has none.
TEST_F(ExtensionServiceLauncherTest, TheFoundLineShowsTheRecordsIdentifierOrNil) {
    struct Case {
        std::optional<std::string> identifier;
        std::string line;
    };
    for (const Case& test :
         {Case{appIdentifier, "Service app found: 42 Optional(\"dev.brennick.tests.ExtensionService\")"},
          Case{std::nullopt, "Service app found: 42 nil"}}) {
        auto opened = std::make_shared<platform::FakeRunningApplication>(42, test.identifier);
        // A fresh launcher for each case keeps the first case's record from carrying over. Nothing
        // is listed, so the launch opens, and the responder succeeds on the first attempt.
        auto checked = ExtensionServiceLauncher::make(base, mainBundleURL, surroundings);
        workspace.setOpenResponder(
            [opened](const platform::URL&, const platform::OpenConfiguration&) { return opened; });
        await([&] { return checked->launch(); });
        // The outer `await` polls; each poll runs `isLaunching` as its own task on the pool.
        EXPECT_TRUE(eventually([&] { return !await([&] { return checked->isLaunching(); }); }));

        EXPECT_TRUE(await([&] { return checked->isApplicationValid(); }));
        EXPECT_EQ(messages().back(), test.line);
    }
}

// Nothing is listed and no responder is scripted, so every attempt logs "app is nil". Advancing
// 1ns short of each wait keeps the sleeper asleep, and the last nanosecond wakes it. This pins the
// waits at exactly 1s and then 2s. No wait follows the third attempt.
TEST_F(ExtensionServiceLauncherTest, ThreeFailedAttemptsWaitOneAndTwoSecondsAndSaySo) {
    launch();
    ASSERT_TRUE(waitForMessage("Launch attempt 1 failed, app is nil"));
    ASSERT_TRUE(clock.manual.waitForSleepers(1));
    clock.manual.advance(1s - 1ns);
    EXPECT_EQ(clock.manual.sleeperCount(), 1u) << "the first wait is one second";
    clock.manual.advance(1ns);
    ASSERT_TRUE(waitForMessage("Launch attempt 2 failed, app is nil"));
    ASSERT_TRUE(clock.manual.waitForSleepers(1));
    clock.manual.advance(2s - 1ns);
    EXPECT_EQ(clock.manual.sleeperCount(), 1u) << "the second wait is two seconds";
    clock.manual.advance(1ns);
    waitForLaunchToEnd();

    EXPECT_THAT(messages(),
                ElementsAre("Launching extension service app.", "Launch attempt 1 failed, app is nil",
                            "Retrying launch after 1.0 seconds (attempt 2 of 3)", "Launch attempt 2 failed, app is nil",
                            "Retrying launch after 2.0 seconds (attempt 3 of 3)", "Launch attempt 3 failed, app is nil",
                            "Failed to launch extension service after 3 attempts"));
    EXPECT_TRUE(allInfo());
    const auto opens = workspace.openCalls();
    ASSERT_EQ(opens.size(), 3u);
    // Every attempt opens the same URL with all three flags off and no arguments.
    for (const auto& open : opens) {
        EXPECT_EQ(open.url.path(), "/opt/Quillon/Parlex/Quillon Extension.app");
        EXPECT_FALSE(open.configuration.createsNewApplicationInstance);
        EXPECT_FALSE(open.configuration.addsToRecentItems);
        EXPECT_FALSE(open.configuration.activates);
        EXPECT_THAT(open.configuration.arguments, IsEmpty());
    }
    EXPECT_EQ(application(), nullptr);
}

// The second `launch()` is made while the first launch sleeps before attempt 2. It returns at
// once, logs nothing and opens nothing, and `isValid` is false while the launch is under way.
TEST_F(ExtensionServiceLauncherTest, ALaunchUnderWayAnswersInvalidAndIgnoresAnotherLaunch) {
    launch();
    ASSERT_TRUE(waitForMessage("Launch attempt 1 failed, app is nil"));
    ASSERT_TRUE(clock.manual.waitForSleepers(1));
    const auto logged = messages();

    launch();
    EXPECT_FALSE(isValid());
    EXPECT_TRUE(isLaunching());
    EXPECT_EQ(messages(), logged) << "a second launch logs nothing";
    EXPECT_EQ(workspace.openCalls().size(), 1u);

    // Only the first launch's two remaining waits need releasing, so three opens in total prove
    // that the second request started no attempts of its own.
    advanceWhenSleeping(1, 1s);
    advanceWhenSleeping(1, 2s);
    waitForLaunchToEnd();
    EXPECT_EQ(workspace.openCalls().size(), 3u) << "still one launch of three attempts";
}

// With `listed` false, the record can only come from the open of attempt 2. After the retry line,
// success adds no line of its own.
TEST_F(ExtensionServiceLauncherTest, ASuccessAtTheSecondAttemptLogsNothingOfItsOwn) {
    const auto opened = extensionService(42, false);
    openSucceedsAt(2, opened);

    launch();
    advanceWhenSleeping(1, 1s);
    waitForLaunchToEnd();

    EXPECT_THAT(messages(), ElementsAre("Launching extension service app.", "Launch attempt 1 failed, app is nil",
                                        "Retrying launch after 1.0 seconds (attempt 2 of 3)"));
    EXPECT_EQ(application(), opened);
}

TEST_F(ExtensionServiceLauncherTest, ASuccessAtTheFirstAttemptOnlyAnnouncesTheLaunch) {
    const auto opened = extensionService(42, false);
    openSucceedsAt(1, opened);

    launch();
    waitForLaunchToEnd();

    EXPECT_THAT(messages(), ElementsAre("Launching extension service app."));
    EXPECT_EQ(application(), opened);
    // `isValid` does not scan, so listing the application here does not change its answer; the
    // record from the open already makes it true.
    workspace.addRunningApplication(opened);
    EXPECT_TRUE(isValid());
}

// Pid 43 is listed only after attempt 1 has failed. The scan that follows the third failure adopts
// it, so its found line replaces the failure line at the end.
TEST_F(ExtensionServiceLauncherTest, TheFinalScanAdoptsAnInstanceThatStartedDuringTheAttempts) {
    launch();
    ASSERT_TRUE(waitForMessage("Launch attempt 1 failed, app is nil"));
    const auto late = extensionService(43);
    advanceWhenSleeping(1, 1s);
    advanceWhenSleeping(1, 2s);
    waitForLaunchToEnd();

    EXPECT_EQ(messages().back(), "Found running extension service after retries: 43");
    EXPECT_EQ(application(), late);
}

// The terminated record is invalid, and the next launch adopts pid 43 from the scan instead of
// opening.
TEST_F(ExtensionServiceLauncherTest, ATerminatedInstanceIsReplacedByAnotherRunningOne) {
    const auto first = extensionService(42);
    launch();
    first->setTerminated(true);
    const auto second = extensionService(43);
    workspace.setRunningApplications({second});

    EXPECT_FALSE(isValid());
    launch();

    EXPECT_EQ(messages().back(), "Extension service app already running with PID: 43");
    EXPECT_EQ(application(), second);
    EXPECT_TRUE(isValid());
}

// With a stale record in place, the relaunch adds six lines: the launch line, three failures and
// two retry lines. There is no final scan, so the listed pid 43 is never found, the scan count is
// unchanged, and the terminated record stays.
TEST_F(ExtensionServiceLauncherTest, AStaleRecordSurvivesThreeFailedAttemptsWithoutAFinalScan) {
    const auto first = extensionService(42);
    launch();
    first->setTerminated(true);
    workspace.setRunningApplications({});
    const auto before = messages().size();

    launch();
    ASSERT_TRUE(waitForMessage("Launch attempt 1 failed, app is nil"));
    extensionService(43); // would be found by a final scan
    const int scans = workspace.runningApplicationsCallCount();
    advanceWhenSleeping(1, 1s);
    advanceWhenSleeping(1, 2s);
    waitForLaunchToEnd();

    const auto logged = messages();
    ASSERT_EQ(logged.size(), before + 6);
    EXPECT_EQ(logged.back(), "Launch attempt 3 failed, app is nil");
    EXPECT_EQ(workspace.runningApplicationsCallCount(), scans);
    EXPECT_EQ(application(), first);
}

// Matching is exact: a missing identifier, the bare base, and the identifier with a further suffix
// are all rejected, so the launch fails with no record.
TEST_F(ExtensionServiceLauncherTest, ApplicationsWithoutTheIdentifierNeverMatch) {
    workspace.addRunningApplication(std::make_shared<platform::FakeRunningApplication>(5, std::nullopt));
    workspace.addRunningApplication(std::make_shared<platform::FakeRunningApplication>(6, "dev.brennick.tests"));
    workspace.addRunningApplication(
        std::make_shared<platform::FakeRunningApplication>(7, "dev.brennick.tests.ExtensionService.Helper"));

    launch();
    advanceWhenSleeping(1, 1s);
    advanceWhenSleeping(1, 2s);
    waitForLaunchToEnd();

    EXPECT_EQ(messages().back(), "Failed to launch extension service after 3 attempts");
    EXPECT_EQ(application(), nullptr);
}

} // namespace
} // namespace parlex::test
