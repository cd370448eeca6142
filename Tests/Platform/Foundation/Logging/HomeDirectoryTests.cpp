/*
 * Checks how homeDirectory chooses between $HOME and the password database, with a fixture that
 * saves $HOME and puts it back, or removes it, after each test; processIdentifier is checked for a
 * positive, stable value.
 */
#include "Platform/Foundation/HomeDirectory.hpp"
#include "Platform/Foundation/ProcessIdentifier.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace platform {
namespace {

// Restores $HOME however the test ends.
class HomeDirectoryTest : public testing::Test {
protected:
    // Records whether HOME was set at all, so TearDown can tell an unset variable from an empty
    // one.
    void SetUp() override {
        if (const char* home = std::getenv("HOME")) {
            saved_ = home;
        }
    }
    void TearDown() override {
        if (saved_) {
            setenv("HOME", saved_->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(HomeDirectoryTest, AnAbsoluteHomeVariableWins) {
    setenv("HOME", "/tmp/some home", 1);
    EXPECT_EQ(homeDirectory(), "/tmp/some home");
}

TEST_F(HomeDirectoryTest, ARelativeOrMissingHomeFallsBackToThePasswordDatabase) {
    unsetenv("HOME");
    const std::string fromDatabase = homeDirectory();
    ASSERT_FALSE(fromDatabase.empty());
    EXPECT_EQ(fromDatabase.front(), '/');
    // An empty value and "~" are treated like a relative path and give the same answer as an unset
    // HOME.
    for (const char* value : {"relative/home", "", "~"}) {
        setenv("HOME", value, 1);
        EXPECT_EQ(homeDirectory(), fromDatabase) << "HOME=" << value;
    }
}

TEST(ProcessIdentifier, IsPositiveAndStable) {
    EXPECT_GT(processIdentifier(), 0);
    EXPECT_EQ(processIdentifier(), processIdentifier());
}

} // namespace
} // namespace platform
