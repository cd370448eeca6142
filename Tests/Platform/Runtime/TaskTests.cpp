/*
 * Tests Task cancellation and the sleep it interrupts, using ManualClock to control time and
 * running bodies through startTask and spawn. sleepReportingHowItEnded turns a cancelled sleep
 * into text that is matched against cancelledText. Cases cover cancelling before the task starts,
 * during a sleep on either clock, and racing the start of the sleep, as well as sleeps outside any
 * task, separate cancellation for nested tasks, detached bodies starting later, swallowed
 * exceptions and empty handles. sleeperCount confirms that sleeps which have woken or been
 * cancelled leave no timer behind.
 */
#include "Platform/Runtime/Task.hpp"

#include "Platform/Runtime/Error.hpp"
#include "Platform/Runtime/MainQueue.hpp"
#include "Platform/Runtime/Sleep.hpp"
#include "Tests/Platform/Runtime/RuntimeTestSupport.hpp"
#include "Tests/Support/ManualClock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

namespace platform {
namespace {

using boost::asio::awaitable;
using test::isReady;
using test::spawn;
using test::startTask;

// Runs a sleep of an hour in a task and reports how it ended.
awaitable<std::string> sleepReportingHowItEnded(Clock& clock) {
    try {
        co_await sleep(std::chrono::hours(1), clock);
        co_return "slept";
    } catch (const CancellationError& error) {
        // Only CancellationError is caught here; any other exception reaches the test through the
        // outcome.
        co_return "cancelled: " + error.localizedDescription();
    }
}

// The exact description that every cancelled sleep in these tests must report.
const std::string cancelledText =
    "cancelled: The operation couldn\u2019t be completed. (Swift.CancellationError error 1.)";

TEST(TaskTest, CancelBeforeTheTaskStartsEndsItsSleepAtOnce) {
    MainQueue queue; // not running yet, so the task cannot have started
    ManualClock clock;
    auto [task, result] = startTask(queue.executor(), [&]() -> awaitable<std::string> {
        // The task is already flagged on its first step, because cancel() ran before queue.run().
        const bool flagged = co_await isCancelled();
        co_return (flagged ? "flagged, " : "") + co_await sleepReportingHowItEnded(clock);
    });
    task.cancel();
    EXPECT_TRUE(task.isCancelled());
    // The queue is started only after cancel(), so the body cannot have begun before the
    // cancellation.
    std::thread runner([&] { queue.run(); });
    ASSERT_TRUE(isReady(result));
    EXPECT_EQ(result.get(), "flagged, " + cancelledText);
    EXPECT_EQ(clock.sleeperCount(), 0u); // it never armed a timer
    queue.stop();
    runner.join();
}

// The manual clock never fires here and the real one would fire after an hour: only cancel() can end the sleep.
TEST(TaskTest, CancelDuringASleepWakesItAtOnceOnEitherClock) {
    ManualClock manual;
    // The same steps run once with the manual clock and once with the system clock.
    for (Clock* clock : {static_cast<Clock*>(&manual), &Clock::system()}) {
        std::atomic<bool> asleep{false};
        auto [task, result] = startTask(globalExecutor(), [&]() -> awaitable<std::string> {
            asleep = true;
            co_return co_await sleepReportingHowItEnded(*clock);
        });
        // The manual clock can report a registered sleeper and the system clock cannot, so there
        // the flag set just before the sleep is used as the sign, and cancel() may land slightly
        // before the timer is armed.
        if (clock == &manual) {
            ASSERT_TRUE(manual.waitForSleepers(1));
        } else {
            while (!asleep) {
                std::this_thread::yield();
            }
        }
        task.cancel();
        ASSERT_TRUE(isReady(result));
        EXPECT_EQ(result.get(), cancelledText);
    }
    EXPECT_EQ(manual.sleeperCount(), 0u); // the cancelled sleep withdrew its timer
}

TEST(TaskTest, ManualClockSleepEndsWhenAdvancedPastItsDeadlineAndNotBefore) {
    ManualClock clock;
    const auto start = clock.now();
    Strand strand = makeStrand();
    auto [task, result] = startTask(strand, [&]() -> awaitable<std::string> {
        co_await sleep(std::chrono::seconds(10), clock);
        // Woken from the test thread, the task still continues on its own strand.
        co_return strand.running_in_this_thread() ? "on strand" : "elsewhere";
    });
    ASSERT_TRUE(clock.waitForSleepers(1));
    // Nine of the ten seconds have passed: the deadline is not reached, so the sleeper stays
    // registered and the result stays pending.
    clock.advance(std::chrono::seconds(9));
    EXPECT_EQ(clock.sleeperCount(), 1u);
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // The tenth second lands exactly on the deadline, and that is enough to wake the sleeper.
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(clock.sleeperCount(), 0u);
    ASSERT_TRUE(isReady(result));
    EXPECT_EQ(result.get(), "on strand");
    // advance moves now by exactly the steps given, 9 + 1 = 10 seconds.
    EXPECT_EQ(clock.now() - start, std::chrono::seconds(10));
}

TEST(TaskTest, AdvanceWakesExactlyTheSleepersWhoseDeadlineHasCome) {
    ManualClock clock;
    std::map<int, test::TaskOutcome<void>> done; // by the sleep's length in seconds
    // The sleeps are started out of order, so waking must follow deadlines rather than start
    // order.
    for (int seconds : {3, 1, 2}) {
        done.emplace(seconds, spawn(globalExecutor(), [&clock, seconds]() -> awaitable<void> {
                         co_await sleep(std::chrono::seconds(seconds), clock);
                     }));
    }
    ASSERT_TRUE(clock.waitForSleepers(3));
    // After each one-second step only the sleeper of that length wakes; at elapsed 2, for example,
    // the 2-second sleep is done, the 3-second one is still pending and one sleeper remains.
    for (int elapsed = 1; elapsed <= 3; ++elapsed) {
        clock.advance(std::chrono::seconds(1));
        EXPECT_EQ(clock.sleeperCount(), static_cast<std::size_t>(3 - elapsed));
        ASSERT_TRUE(isReady(done.at(elapsed)));
        for (int later = elapsed + 1; later <= 3; ++later) {
            EXPECT_EQ(done.at(later).wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        }
    }
}

TEST(TaskTest, SleepOutsideAnyTaskIsNotCancellableButEnds) {
    ManualClock clock;
    auto done = spawn(globalExecutor(), [&]() -> awaitable<bool> {
        co_await sleep(std::chrono::milliseconds(5), clock);
        co_await checkCancellation(); // outside a task: never throws
        // Outside a task isCancelled gives false, which the test expects.
        co_return co_await isCancelled();
    });
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(std::chrono::milliseconds(5));
    ASSERT_TRUE(isReady(done));
    EXPECT_FALSE(done.get());
}

TEST(TaskTest, CheckCancellationThrowsOnlyOnceTheTaskIsCancelled) {
    ManualClock clock;
    auto [task, result] = startTask(globalExecutor(), [&]() -> awaitable<std::string> {
        std::string log;
        co_await checkCancellation();
        log += (co_await isCancelled()) ? "1" : "0";
        co_await sleep(std::chrono::seconds(1), clock); // the test cancels after this sleep ended
        co_await sleep(std::chrono::seconds(1), clock);
        co_return log;
    });
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_FALSE(task.isCancelled());
    task.cancel();
    task.cancel(); // idempotent
    EXPECT_TRUE(task.isCancelled());
    ASSERT_TRUE(isReady(result));
    // The body has no handler, so the CancellationError from the interrupted sleep becomes the
    // outcome and the log is never returned.
    EXPECT_THROW(result.get(), CancellationError);
}

TEST(TaskTest, ATaskStartedInsideAnotherHasItsOwnCancellation) {
    ManualClock clock;
    std::promise<Task> innerHandle;
    std::promise<std::string> innerResult;
    auto [outer, outerResult] = startTask(globalExecutor(), [&]() -> awaitable<std::string> {
        const auto executor = co_await boost::asio::this_coro::executor;
        // The inner task is started from within the outer one but as a separate detached Task, and
        // its handle is passed out through a promise.
        innerHandle.set_value(Task::detached(
            executor, [&]() -> awaitable<void> { innerResult.set_value(co_await sleepReportingHowItEnded(clock)); }));
        co_return co_await sleepReportingHowItEnded(clock);
    });
    // Both sleeps must be armed before cancelling, so the test sees cancellation reach one and not
    // the other.
    ASSERT_TRUE(clock.waitForSleepers(2));
    outer.cancel();
    ASSERT_TRUE(isReady(outerResult));
    EXPECT_EQ(outerResult.get(), cancelledText);
    auto inner = innerHandle.get_future().get();
    // Cancelling the outer task did not cancel the inner one, whose sleep is the one timer still
    // left.
    EXPECT_FALSE(inner.isCancelled());
    EXPECT_EQ(clock.sleeperCount(), 1u);
    inner.cancel();
    auto innerFuture = innerResult.get_future();
    ASSERT_TRUE(isReady(innerFuture));
    EXPECT_EQ(innerFuture.get(), cancelledText);
}

TEST(TaskTest, DetachedNeverRunsTheBodyInsideTheCall) {
    MainQueue queue;
    std::thread runner([&] { queue.run(); });
    std::promise<std::string> observed;
    bool returned = false; // both touched only on the queue's thread
    queue.post([&] {
        Task::detached(queue.executor(), [&]() -> awaitable<void> {
            // returned is set after detached() returns, inside the same posted item, so seeing it
            // true means the body ran in a later item on the queue's thread.
            observed.set_value(returned ? "later" : "inline");
            co_return;
        });
        returned = true;
    });
    auto future = observed.get_future();
    ASSERT_TRUE(isReady(future));
    EXPECT_EQ(future.get(), "later");
    queue.stop();
    runner.join();
}

awaitable<void> failAfterSuspending() {
    // The zero sleep makes the throw happen after the first suspension, unlike the lambda above,
    // which throws at once.
    co_await sleep(std::chrono::seconds(0));
    throw NSErrorValue("D", 1, "escaped");
}

TEST(TaskTest, ExceptionsEscapingATaskAreSwallowed) {
    Task::detached(globalExecutor(), []() -> awaitable<void> { throw std::runtime_error("at once"); });
    Task::detached(globalExecutor(), failAfterSuspending());
    Task::detached(globalExecutor(), boost::asio::awaitable<void>()); // an empty body starts nothing
    // The pool still runs tasks afterwards.
    for (int i = 0; i < 3; ++i) {
        // New tasks still finish with their values, which shows the pool kept working after the
        // escaped exceptions.
        auto [task, result] = startTask(globalExecutor(), []() -> awaitable<int> {
            co_await sleep(std::chrono::seconds(0));
            co_return 1;
        });
        ASSERT_TRUE(isReady(result));
        EXPECT_EQ(result.get(), 1);
    }
}

TEST(TaskTest, EmptyHandleIgnoresCancel) {
    Task task;
    // A default-constructed Task refers to no task.
    EXPECT_FALSE(task.isValid());
    task.cancel();
    // Calling cancel on an empty handle records nothing.
    EXPECT_FALSE(task.isCancelled());
}

TEST(TaskTest, CancelRacingTheStartOfManySleepsAlwaysEndsThem) {
    // Cancels land before, during and just after each task arms its sleep; none may be lost.
    ManualClock clock;
    for (int round = 0; round < 200; ++round) {
        auto [task, result] = startTask(
            globalExecutor(), [&]() -> awaitable<std::string> { co_return co_await sleepReportingHowItEnded(clock); });
        // Even rounds give the task a moment to progress and odd rounds cancel at once.
        if (round % 2 == 0) {
            std::this_thread::yield();
        }
        task.cancel();
        ASSERT_TRUE(isReady(result));
        EXPECT_EQ(result.get(), cancelledText);
    }
    // A woken sleep withdraws its timer before it throws, so none is left behind.
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

} // namespace
} // namespace platform
