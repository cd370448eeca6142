// The real terminator ends the process, so its tests run it in a child (death tests); the fake only records.
#include "Platform/Foundation/LinuxProcessTerminator.hpp"
#include "Tests/Support/FakeProcessTerminator.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace platform {
namespace {

using namespace std::chrono_literals;

// Fixture that forces GoogleTest's threadsafe death-test style, in which the child re-executes the
// test binary rather than forking the current state. This is needed here because one case starts
// threads.
class LinuxProcessTerminatorDeathTest : public testing::Test {
protected:
    LinuxProcessTerminatorDeathTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The regex matches the final step's stderr line, proving that the step ran before the process
// exited with code 3.
TEST_F(LinuxProcessTerminatorDeathTest, RunsItsFinalStepThenExitsWithTheStatus) {
    EXPECT_EXIT(
        {
            LinuxProcessTerminator terminator([] { std::fputs("final step ran\n", stderr); });
            terminator.terminate(3);
        },
        testing::ExitedWithCode(3), "final step ran");
}

// An empty regex accepts any stderr, so only exit code 0 is checked: the throw from the final step
// must be swallowed.
TEST_F(LinuxProcessTerminatorDeathTest, AFinalStepThatThrowsDoesNotStopTheExit) {
    EXPECT_EXIT(
        {
            LinuxProcessTerminator terminator([]() -> void { throw std::runtime_error("disk gone"); });
            terminator.terminate(0);
        },
        testing::ExitedWithCode(0), "");
}

// The final step starts terminate(9) on another thread and sleeps. If that call returned, the
// thread would exit with 8; if it ended the process itself, the code would be 9. Code 5 therefore
// shows that the first caller finished the exit.
TEST_F(LinuxProcessTerminatorDeathTest, ALaterCallWaitsForTheFirstToEndTheProcess) {
    EXPECT_EXIT(
        {
            LinuxProcessTerminator terminator;
            terminator.setFinalStep([&terminator] {
                // A second caller while the first is still draining: it must neither return nor exit on its own.
                std::thread([&terminator] {
                    terminator.terminate(9);
                    std::_Exit(8); // it returned
                }).detach();
                std::this_thread::sleep_for(100ms);
            });
            terminator.terminate(5);
        },
        testing::ExitedWithCode(5), "");
}

// Both shared() accessors must yield one object, so a final step set through the Linux type runs
// when terminate is called through the base.
TEST_F(LinuxProcessTerminatorDeathTest, TheSharedTerminatorIsTheProcesssOwn) {
    EXPECT_EQ(&ProcessTerminator::shared(), &LinuxProcessTerminator::shared());
    EXPECT_EXIT(
        {
            LinuxProcessTerminator::shared().setFinalStep([] { std::fputs("shared final step\n", stderr); });
            ProcessTerminator::shared().terminate(2);
        },
        testing::ExitedWithCode(2), "shared final step");
}

// The fake returns from terminate. waitForTerminations gives false after 1ms while nothing is
// recorded. Later it sees two calls, one from another thread and one from this thread, kept in
// call order.
TEST(FakeProcessTerminatorTest, RecordsEachCallAndReturns) {
    FakeProcessTerminator terminator;
    EXPECT_FALSE(terminator.waitForTerminations(1, 1ms));
    std::thread([&] { terminator.terminate(0); }).join();
    terminator.terminate(1);
    EXPECT_TRUE(terminator.waitForTerminations(2));
    EXPECT_THAT(terminator.terminations(), testing::ElementsAre(0, 1));
}

} // namespace
} // namespace platform
