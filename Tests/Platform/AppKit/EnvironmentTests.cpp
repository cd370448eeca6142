#include "Platform/AppKit/Environment.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(EnvironmentTest, TheStandardEnvironmentIsTheProcesssRealServices) {
    const Environment environment = Environment::standard();
    EXPECT_EQ(&environment.clock, &Clock::system());
    EXPECT_EQ(&environment.workspace, &Workspace::shared());
    EXPECT_EQ(&environment.terminator, &ProcessTerminator::shared());
}

} // namespace
} // namespace platform
