/*
 * Tests FirstEvent<T>, a one-shot channel that make() returns as a reader and producer pair. The
 * first of deliver, fail or finish decides what the reader's wait() yields, and each later
 * producer call returns false. Readers run as coroutines through spawn or startTask, and
 * describeFirst turns what they got into text that is compared with expectedText. Cases cover the
 * event arriving before or during the wait, racing producers on many threads, the end of the last
 * producer handle, a null error, cancelling the waiting task, and resuming on the reader's strand
 * with a move-only value.
 */
#include "Platform/Runtime/FirstEvent.hpp"

#include "Platform/Runtime/Error.hpp"
#include "Tests/Platform/Runtime/RuntimeTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

using boost::asio::awaitable;
using test::isReady;
using test::spawn;
using test::startTask;

// What a read of the event gave, as text: "value:<n>", "error:<description>" or "end".
awaitable<std::string> describeFirst(FirstEvent<int>& event) {
    try {
        const auto value = co_await event.wait();
        // wait() yields an optional; an empty one is how every ending without a value shows up in
        // these tests, and it is written as "end".
        co_return value ? "value:" + std::to_string(*value) : "end";
    } catch (const Error& error) {
        co_return "error:" + error.localizedDescription();
    }
}

enum class Action { deliver, fail, finish };

// Decides the event in one of three ways and returns what the producer reported, which these tests
// expect to be true only for the call that decided it. For fail, n is both the error code and the
// end of the message, so act(p, Action::fail, 3) should read back as "error:failure 3".
bool act(const FirstEvent<int>::Producer& producer, Action action, int n) {
    switch (action) {
    case Action::deliver:
        return producer.deliver(n);
    case Action::fail:
        return producer.fail(std::make_exception_ptr(NSErrorValue("D", n, "failure " + std::to_string(n))));
    case Action::finish:
        return producer.finish();
    }
    // Reached only for a value outside the enum; false counts as not having decided the event.
    return false;
}

// The text describeFirst must produce when act with the same arguments won, for example
// expectedText(Action::deliver, 7) is "value:7".
std::string expectedText(Action action, int n) {
    switch (action) {
    case Action::deliver:
        return "value:" + std::to_string(n);
    case Action::fail:
        return "error:failure " + std::to_string(n);
    case Action::finish:
        return "end";
    }
    return {};
}

struct OneEventCase {
    Action action;
    bool beforeTheReaderWaits;
};

std::string oneEventCaseName(const ::testing::TestParamInfo<OneEventCase>& info) {
    // Indexed by the enum's underlying value, so this order must match Action (deliver 0, fail 1,
    // finish 2); the names come out like "finish_duringWait".
    static const char* const actions[] = {"deliver", "fail", "finish"};
    return std::string(actions[static_cast<int>(info.param.action)]) +
           (info.param.beforeTheReaderWaits ? "_beforeWait" : "_duringWait");
}

class FirstEventOneEventTest : public ::testing::TestWithParam<OneEventCase> {};

TEST_P(FirstEventOneEventTest, ReaderGetsTheEventAndLaterOnesAreIgnored) {
    const auto [action, early] = GetParam();
    auto [event, producer] = FirstEvent<int>::make();
    test::TaskOutcome<std::string> result;
    if (early) {
        EXPECT_TRUE(act(producer, action, 1));
        result = spawn(globalExecutor(), [&]() -> awaitable<std::string> { co_return co_await describeFirst(event); });
    } else {
        // The promise is fulfilled inside the coroutine before it awaits, so the producer acts
        // only after the reader has started; the wait itself may still be reached a moment later.
        std::promise<void> waiting;
        result = spawn(globalExecutor(), [&]() -> awaitable<std::string> {
            waiting.set_value();
            co_return co_await describeFirst(event);
        });
        waiting.get_future().wait();
        EXPECT_TRUE(act(producer, action, 1));
    }
    // Every kind of late call must be refused whichever kind won, including a fail or finish after
    // a finish.
    EXPECT_FALSE(producer.deliver(2));
    EXPECT_FALSE(producer.fail(std::make_exception_ptr(NSErrorValue("D", 2, "late"))));
    EXPECT_FALSE(producer.finish());
    ASSERT_TRUE(isReady(result));
    EXPECT_EQ(result.get(), expectedText(action, 1));

    // The event is read once; a second read ends without anything.
    auto again = spawn(globalExecutor(), [&]() -> awaitable<std::string> { co_return co_await describeFirst(event); });
    ASSERT_TRUE(isReady(again));
    EXPECT_EQ(again.get(), "end");
}

INSTANTIATE_TEST_SUITE_P(EachKindEarlyAndLate, FirstEventOneEventTest,
                         ::testing::Values(OneEventCase{Action::deliver, true}, OneEventCase{Action::deliver, false},
                                           OneEventCase{Action::fail, true}, OneEventCase{Action::fail, false},
                                           OneEventCase{Action::finish, true}, OneEventCase{Action::finish, false}),
                         oneEventCaseName);

TEST(FirstEventTest, FirstOfManyRacingProducersWins) {
    constexpr int producers = 8;
    // The race depends on timing, so it is repeated to give each ordering a chance to occur.
    for (int round = 0; round < 100; ++round) {
        auto [event, producer] = FirstEvent<int>::make();
        auto result =
            spawn(globalExecutor(), [&]() -> awaitable<std::string> { co_return co_await describeFirst(event); });
        std::atomic<bool> go{false};
        std::vector<std::string> winners(producers);
        std::vector<std::thread> threads;
        for (int i = 0; i < producers; ++i) {
            // Each thread gets its own copy of the producer handle; all the copies decide the same
            // event.
            threads.emplace_back([&, i, copy = producer] {
                // All threads spin until go is set so that their calls overlap as much as
                // possible.
                while (!go) {
                    std::this_thread::yield();
                }
                // (i + round) % 3 rotates the action by thread and by round, so every kind races
                // and can win; for example round 1, thread 4 gives 5 % 3 = 2, which is finish.
                const auto action = static_cast<Action>((i + round) % 3);
                if (act(copy, action, i)) {
                    // Each thread writes only its own slot, so winners needs no lock, and the
                    // joins below make the writes visible.
                    winners[i] = expectedText(action, i);
                }
            });
        }
        go = true;
        for (auto& thread : threads) {
            thread.join();
        }
        std::string winner;
        int winnerCount = 0;
        for (const auto& w : winners) {
            if (!w.empty()) {
                winner = w;
                ++winnerCount;
            }
        }
        // Exactly one act call may report success, and its text must be what the reader saw.
        ASSERT_EQ(winnerCount, 1);
        ASSERT_TRUE(isReady(result));
        EXPECT_EQ(result.get(), winner);
    }
}

TEST(FirstEventTest, EndsWhenTheLastProducerHandleIsGone) {
    auto [event, producer] = FirstEvent<int>::make();
    auto result = spawn(globalExecutor(), [&]() -> awaitable<std::string> { co_return co_await describeFirst(event); });
    std::optional<FirstEvent<int>::Producer> first = producer;
    std::optional<FirstEvent<int>::Producer> second = std::move(producer);
    first.reset();
    // A zero wait checks that the reader is still pending without blocking, even though the first
    // copy is gone.
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // The handle moves into the lambda and is destroyed there when the thread ends; second is then
    // left holding only a moved-from handle.
    std::thread([handle = std::move(*second)] {}).join(); // the last handle dies on another thread
    second.reset();
    ASSERT_TRUE(isReady(result));
    EXPECT_EQ(result.get(), "end");
}

TEST(FirstEventTest, AnEmptyErrorEndsTheEventInsteadOfThrowingNothing) {
    auto [event, producer] = FirstEvent<int>::make();
    // A null exception_ptr still decides the event, since fail returns true, but the reader sees
    // it as an end rather than an error.
    EXPECT_TRUE(producer.fail(nullptr));
    auto result = spawn(globalExecutor(), [&]() -> awaitable<std::string> { co_return co_await describeFirst(event); });
    ASSERT_TRUE(isReady(result));
    EXPECT_EQ(result.get(), "end");
}

TEST(FirstEventTest, AHandleLeftAliveKeepsTheEventOpen) {
    auto [event, producer] = FirstEvent<int>::make();
    { auto copy = producer; }         // not the last one
    EXPECT_TRUE(producer.deliver(4)); // so the event was still undecided
    auto result = spawn(globalExecutor(), [&]() -> awaitable<std::string> { co_return co_await describeFirst(event); });
    ASSERT_TRUE(isReady(result));
    EXPECT_EQ(result.get(), "value:4");
}

TEST(FirstEventTest, CancellingTheWaitingTaskEndsItWithoutAValue) {
    auto [event, producer] = FirstEvent<int>::make();
    std::promise<void> waiting;
    auto [task, result] = startTask(globalExecutor(), [&]() -> awaitable<std::string> {
        waiting.set_value();
        co_return co_await describeFirst(event);
    });
    waiting.get_future().wait();
    // The reader is at or near its wait here; in either case it must read "end".
    task.cancel();
    ASSERT_TRUE(isReady(result));
    EXPECT_EQ(result.get(), "end");
    EXPECT_FALSE(producer.deliver(1)); // the reader has gone: the channel is finished
}

TEST(FirstEventTest, CancelledTaskGetsNoValueEvenOneAlreadyDelivered) {
    auto [event, producer] = FirstEvent<int>::make();
    EXPECT_TRUE(producer.deliver(1));
    std::promise<void> cancelled;
    auto [task, result] = startTask(globalExecutor(), [&]() -> awaitable<std::string> {
        // Suspending once and then blocking on cancelled means the task reaches wait() only after
        // cancel() has run, even though a value is already waiting.
        co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
        cancelled.get_future().wait();
        co_return co_await describeFirst(event);
    });
    task.cancel();
    cancelled.set_value();
    ASSERT_TRUE(isReady(result));
    EXPECT_EQ(result.get(), "end");
}

TEST(FirstEventTest, ReaderContinuesOnItsOwnStrandAndTakesMoveOnlyValues) {
    auto [event, producer] = FirstEvent<std::unique_ptr<std::string>>::make();
    Strand strand = makeStrand();
    std::promise<void> waiting;
    auto result = spawn(strand, [&]() -> awaitable<std::string> {
        waiting.set_value();
        auto value = co_await event.wait();
        // running_in_this_thread shows whether the task came back onto its own strand after a
        // deliver made on a plain thread.
        co_return (strand.running_in_this_thread() ? "strand:" : "elsewhere:") + (value ? **value : "none");
    });
    waiting.get_future().wait();
    // The delivery comes from a thread outside both the pool and the strand, and the unique_ptr is
    // moved into the event.
    std::thread([p = producer] { p.deliver(std::make_unique<std::string>("moved")); }).join();
    ASSERT_TRUE(isReady(result));
    EXPECT_EQ(result.get(), "strand:moved");
}

} // namespace
} // namespace platform
