/*
 * Checks that Environment::standard() hands out the process-wide services themselves. Each check
 * compares addresses, so an environment that held a copy or a second instance of any service would
 * fail.
 */
#include "Platform/AppKit/Environment.hpp"

#include "Platform/Foundation/DistributedNotificationCenter.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(EnvironmentTest, TheStandardEnvironmentIsTheProcesssRealServices) {
    const Environment environment = Environment::standard();
    // Address equality only holds if the environment keeps references to the shared objects, not
    // members of its own.
    EXPECT_EQ(&environment.clock, &Clock::system());
    EXPECT_EQ(&environment.workspace, &Workspace::shared());
    EXPECT_EQ(&environment.terminator, &ProcessTerminator::shared());
    EXPECT_EQ(&environment.standardOutput, &TraceSink::standardOutput());
    EXPECT_EQ(&environment.notificationCenter, &NotificationCenter::defaultCenter());
    EXPECT_EQ(&environment.distributedNotificationCenter, &DistributedNotificationCenter::defaultCenter());
    EXPECT_EQ(&environment.accessibilityTrust, &AccessibilityTrust::shared());
    EXPECT_EQ(&environment.machineModel, &MachineModel::shared());
}

} // namespace
} // namespace platform
