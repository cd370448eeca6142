// Looking up one process: the same record a scan would list, without scanning every process.
#include "ApplicationProcesses.hpp"

#include "Platform/Foundation/ProcessIdentifier.hpp"

namespace platform::testing {
namespace {

using RunningApplicationLookupTest = ApplicationProcesses;

// Compares the direct lookup with the record the full scan returns, field by field. It then checks
// that lookups fail for non-applications and for 0 and -1, and that both the lookup and the record
// already found notice the kill.
TEST_F(RunningApplicationLookupTest, FindsTheProcessAsTheScanListsItAndNothingElse) {
    const auto application = open(makeBundle({}));
    ASSERT_NE(application, nullptr);
    const auto listed = findRunning(application->processIdentifier());
    ASSERT_NE(listed, nullptr);

    const auto found = workspace_.runningApplication(application->processIdentifier());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->processIdentifier(), listed->processIdentifier());
    EXPECT_EQ(found->bundleIdentifier(), listed->bundleIdentifier());
    EXPECT_EQ(found->bundleURL(), listed->bundleURL());
    EXPECT_EQ(found->executableURL(), listed->executableURL());
    EXPECT_FALSE(found->isTerminated());

    // This test process is alive but is no application bundle, so the lookup must refuse it even
    // though its pid is valid.
    EXPECT_EQ(workspace_.runningApplication(processIdentifier()), nullptr) << "this test is no application";
    EXPECT_EQ(workspace_.runningApplication(0), nullptr);
    EXPECT_EQ(workspace_.runningApplication(-1), nullptr);

    ASSERT_TRUE(application->forceTerminate());
    // Termination is seen asynchronously, so both the lookup and the existing record are polled
    // with eventually rather than checked at once.
    EXPECT_TRUE(eventually([&] { return workspace_.runningApplication(application->processIdentifier()) == nullptr; }));
    EXPECT_TRUE(eventually([&] { return found->isTerminated(); }));
}

} // namespace
} // namespace platform::testing
