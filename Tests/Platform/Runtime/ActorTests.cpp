/*
 * Tests onActor, which runs an operation on an actor's strand and hands its value or exception
 * back to the caller. Counter sets a busy flag on entering each critical region and clears it on
 * leaving, which records whether two operations ever overlapped on its strand. The tests cover one
 * operation at a time under many callers, reentrancy while an operation is suspended, and the
 * caller resuming on its own executor for plain, async and suspending operations. They also cover
 * move-only results and exceptions, a caller's cancellation not reaching the operation, an actor
 * calling itself or being called back, and when an operation starts relative to queued work.
 */
#include "Platform/Runtime/Actor.hpp"

#include "Platform/Runtime/Error.hpp"
#include "Platform/Runtime/FirstEvent.hpp"
#include "Platform/Runtime/MainQueue.hpp"
#include "Platform/Runtime/Sleep.hpp"
#include "Tests/Platform/Runtime/RuntimeTestSupport.hpp"
#include "Tests/Support/LastingMainQueue.hpp"
#include "Tests/Support/ManualClock.hpp"

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

using boost::asio::awaitable;
using test::isReady;
using test::startTask;

// A small actor: all its state is touched only on its strand.
class Counter {
public:
    awaitable<int> increment() {
        // A plain callable runs whole on the strand, so the read-modify-write of count_ needs no
        // lock.
        return onActor(strand_, [this] {
            enter();
            const int value = ++count_;
            leave();
            return value;
        });
    }

    // Suspends in the middle of the operation, after telling `suspending`: the actor must run other operations
    // meanwhile. Returns how much the count grew while it waited, its own addition included.
    awaitable<int> incrementAfter(FirstEvent<int>& gate, std::promise<void>& suspending) {
        // The enter and leave pairs sit on either side of the suspension, so no critical region is
        // held while the gate is awaited.
        return onActor(strand_, [this, &gate, &suspending]() -> awaitable<int> {
            enter();
            const int before = count_;
            leave();
            // This is signalled just before suspending. Any call the test makes meanwhile still
            // waits on the strand until this operation suspends.
            suspending.set_value();
            const auto extra = co_await gate.wait();
            enter();
            // A gate that yields no value adds nothing.
            count_ += extra.value_or(0);
            const int after = count_;
            leave();
            co_return after - before;
        });
    }

    Strand& strand() { return strand_; }
    bool overlapped() const { return overlapped_; }

private:
    void enter() {
        EXPECT_TRUE(strand_.running_in_this_thread());
        // exchange hands back the previous flag. A true value means another operation was already
        // inside, and overlapped_ then stays set for good.
        if (busy_.exchange(true)) {
            overlapped_ = true;
        }
    }
    void leave() { busy_ = false; }

    Strand strand_ = makeStrand();
    int count_ = 0;
    std::atomic<bool> busy_{false};
    std::atomic<bool> overlapped_{false};
};

TEST(OnActorTest, RunsOneOperationAtATimeUnderConcurrentCallers) {
    Counter counter;
    // Eight tasks each make 300 calls, 2400 increments in all, so the largest final value any task
    // saw must be 2400.
    constexpr int tasks = 8;
    constexpr int callsPerTask = 300;
    std::vector<test::TaskOutcome<int>> results;
    for (int t = 0; t < tasks; ++t) {
        results.push_back(startTask(globalExecutor(), [&counter]() -> awaitable<int> {
                              int last = 0;
                              for (int i = 0; i < callsPerTask; ++i) {
                                  const int value = co_await counter.increment();
                                  EXPECT_GT(value, last); // each caller sees the counter only grow
                                  last = value;
                              }
                              co_return last;
                          }).second);
    }
    int highest = 0;
    for (auto& result : results) {
        ASSERT_TRUE(isReady(result));
        highest = std::max(highest, result.get());
    }
    EXPECT_EQ(highest, tasks * callsPerTask);
    EXPECT_FALSE(counter.overlapped());
}

TEST(OnActorTest, RunsOtherOperationsWhileOneIsSuspended) {
    Counter counter;
    // The gate holds the suspended operation until producer delivers a value.
    auto [gate, producer] = FirstEvent<int>::make();
    std::promise<void> suspending;
    auto [task, suspended] = startTask(
        globalExecutor(), [&]() -> awaitable<int> { co_return co_await counter.incrementAfter(gate, suspending); });
    // Waits until the operation has read count_ as 0 and is about to suspend.
    suspending.get_future().wait();

    // The suspended operation holds no lock on the actor: other calls complete meanwhile.
    for (int expected = 1; expected <= 3; ++expected) {
        // Each of three increments completes while the first operation waits, returning 1, 2 and
        // 3.
        auto [other, result] =
            startTask(globalExecutor(), [&]() -> awaitable<int> { co_return co_await counter.increment(); });
        ASSERT_TRUE(isReady(result));
        EXPECT_EQ(result.get(), expected);
    }
    // The suspended task has not finished, since its gate is still closed.
    EXPECT_EQ(suspended.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    // When it resumes, it sees the state as the others left it.
    EXPECT_TRUE(producer.deliver(10));
    ASSERT_TRUE(isReady(suspended));
    EXPECT_EQ(suspended.get(), 13);
    EXPECT_FALSE(counter.overlapped());
}

enum class CallerKind { poolTask, otherStrand, mainQueue };
enum class OperationKind { plain, async, asyncSuspending };

struct ResumeCase {
    CallerKind caller;
    OperationKind operation;
};

std::string resumeCaseName(const ::testing::TestParamInfo<ResumeCase>& info) {
    // The names are indexed by the enums' values, so their order must match the order of the
    // enumerators.
    static const char* const callers[] = {"poolTask", "otherStrand", "mainQueue"};
    static const char* const operations[] = {"plain", "async", "asyncSuspending"};
    return std::string(callers[static_cast<int>(info.param.caller)]) + "_" +
           operations[static_cast<int>(info.param.operation)];
}

class OnActorResumeTest : public ::testing::TestWithParam<ResumeCase> {};

// The pitfall this guards against: Asio resumes the awaiting coroutine inside the actor's strand unless the call
// posts back, and the caller would then run its own code while holding the actor.
TEST_P(OnActorResumeTest, CallerContinuesOnItsOwnExecutorNotOnTheActor) {
    const auto [callerKind, operationKind] = GetParam();
    Strand actor = makeStrand();
    Strand callerStrand = makeStrand();
    MainQueue& mainQueue = test::lastingMainQueue();
    std::thread mainThread;
    Executor callerExecutor = globalExecutor();
    if (callerKind == CallerKind::otherStrand) {
        callerExecutor = callerStrand;
    } else if (callerKind == CallerKind::mainQueue) {
        callerExecutor = mainQueue.executor();
        // For main-queue callers, the queue runs on its own thread during the test and is stopped
        // at the end.
        mainThread = std::thread([&] { mainQueue.run(); });
    }

    // Tells whether the code running now is on the caller's own executor, chosen by the caller
    // kind.
    auto onCallerExecutor = [&] {
        switch (callerKind) {
        case CallerKind::poolTask:
            return globalPool().get_executor().running_in_this_thread();
        case CallerKind::otherStrand:
            return callerStrand.running_in_this_thread();
        case CallerKind::mainQueue:
            return mainQueue.isCurrent();
        }
        return false;
    };

    // Each of the 20 rounds appends "a" if the operation ran on the actor, "c" if the caller
    // resumed on its own executor, and "!" if the caller is still inside the actor. Every round
    // must therefore add exactly "ac".
    auto [task, result] = startTask(callerExecutor, [&]() -> awaitable<std::string> {
        std::string seen;
        for (int i = 0; i < 20; ++i) {
            std::string value;
            switch (operationKind) {
            case OperationKind::plain:
                value =
                    co_await onActor(actor, [&] { return std::string(actor.running_in_this_thread() ? "a" : "x"); });
                break;
            case OperationKind::async:
                value = co_await onActor(actor, [&]() -> awaitable<std::string> {
                    co_return std::string(actor.running_in_this_thread() ? "a" : "x");
                });
                break;
            case OperationKind::asyncSuspending:
                value = co_await onActor(actor, [&]() -> awaitable<std::string> {
                    co_await sleep(std::chrono::seconds(0)); // a real timer: completes later, from the pool
                    co_return std::string(actor.running_in_this_thread() ? "a" : "x");
                });
                break;
            }
            seen += value;
            seen += onCallerExecutor() ? "c" : "?";
            seen += actor.running_in_this_thread() ? "!" : "";
        }
        co_return seen;
    });

    ASSERT_TRUE(isReady(result));
    std::string expected;
    for (int i = 0; i < 20; ++i) {
        expected += "ac";
    }
    EXPECT_EQ(result.get(), expected);
    // The thread exists only for main-queue callers; stopping the queue lets its run call return.
    if (mainThread.joinable()) {
        mainQueue.stop();
        mainThread.join();
    }
}

// All nine pairings of caller kind and operation kind.
INSTANTIATE_TEST_SUITE_P(CallersAndOperations, OnActorResumeTest,
                         ::testing::Values(ResumeCase{CallerKind::poolTask, OperationKind::plain},
                                           ResumeCase{CallerKind::poolTask, OperationKind::async},
                                           ResumeCase{CallerKind::poolTask, OperationKind::asyncSuspending},
                                           ResumeCase{CallerKind::otherStrand, OperationKind::plain},
                                           ResumeCase{CallerKind::otherStrand, OperationKind::async},
                                           ResumeCase{CallerKind::otherStrand, OperationKind::asyncSuspending},
                                           ResumeCase{CallerKind::mainQueue, OperationKind::plain},
                                           ResumeCase{CallerKind::mainQueue, OperationKind::async},
                                           ResumeCase{CallerKind::mainQueue, OperationKind::asyncSuspending}),
                         resumeCaseName);

TEST(OnActorTest, HandsBackValuesMoveOnlyResultsAndExceptions) {
    Strand actor = makeStrand();
    // Expected log: 7 and 8 from the move-only results, v and w from the void operations, |D5 from
    // the plain throw's domain and code, and |async failure from the throw after a suspension.
    auto [task, result] = startTask(globalExecutor(), [&]() -> awaitable<std::string> {
        std::string log;
        auto owned = co_await onActor(actor, [] { return std::make_unique<int>(7); });
        log += std::to_string(*owned);
        auto asyncOwned =
            co_await onActor(actor, []() -> awaitable<std::unique_ptr<int>> { co_return std::make_unique<int>(8); });
        log += std::to_string(*asyncOwned);
        co_await onActor(actor, [&log] { log += "v"; });
        co_await onActor(actor, [&log]() -> awaitable<void> {
            log += "w";
            co_return;
        });
        try {
            co_await onActor(actor, []() -> int { throw NSErrorValue("D", 5, "plain failure"); });
        } catch (const NSErrorValue& error) {
            log += "|" + error.domain() + std::to_string(error.code());
        }
        try {
            co_await onActor(actor, []() -> awaitable<void> {
                co_await sleep(std::chrono::seconds(0));
                throw std::runtime_error("async failure");
            });
        } catch (const std::runtime_error& error) {
            log += std::string("|") + error.what();
        }
        co_return log;
    });
    ASSERT_TRUE(isReady(result));
    EXPECT_EQ(result.get(), "78vw|D5|async failure");
}

TEST(OnActorTest, OperationRunsToItsEndWhenTheCallingTaskIsCancelled) {
    Strand actor = makeStrand();
    ManualClock clock;
    // Starts true, so a false value afterwards proves the operation wrote it.
    std::atomic<bool> operationSawCancellation{true};
    std::atomic<bool> operationFinished{false};
    auto [task, result] = startTask(globalExecutor(), [&]() -> awaitable<std::string> {
        const int value = co_await onActor(actor, [&]() -> awaitable<int> {
            co_await sleep(std::chrono::seconds(30), clock); // the task's cancellation must not cut this short
            operationSawCancellation = co_await isCancelled();
            co_await checkCancellation();
            operationFinished = true;
            co_return 42;
        });
        // Back in the task, its own cancellation is visible again.
        const bool callerCancelled = co_await isCancelled();
        co_return std::to_string(value) + (callerCancelled ? " cancelled" : " running");
    });

    // Cancels only once the operation is asleep on the manual clock, inside the actor.
    ASSERT_TRUE(clock.waitForSleepers(1));
    task.cancel();
    EXPECT_EQ(clock.sleeperCount(), 1u); // still asleep inside the actor
    // Advancing 30 seconds wakes the operation. It then sees no cancellation, checkCancellation
    // does not throw and it returns 42, while the caller sees its own cancellation, giving "42
    // cancelled".
    clock.advance(std::chrono::seconds(30));
    ASSERT_TRUE(isReady(result));
    EXPECT_EQ(result.get(), "42 cancelled");
    EXPECT_FALSE(operationSawCancellation);
    EXPECT_TRUE(operationFinished);
}

TEST(OnActorTest, ActorCallingItselfRunsDirectly) {
    Strand actor = makeStrand();
    auto [task, result] = startTask(globalExecutor(), [&]() -> awaitable<int> {
        // The result is 3 only if both inner calls report themselves on the actor, giving 1 plus
        // 2.
        co_return co_await onActor(actor, [&]() -> awaitable<int> {
            const int inner = co_await onActor(actor, [&] { return actor.running_in_this_thread() ? 1 : 0; });
            const int innerAsync =
                co_await onActor(actor, [&]() -> awaitable<int> { co_return actor.running_in_this_thread() ? 2 : 0; });
            co_return inner + innerAsync;
        });
    });
    ASSERT_TRUE(isReady(result));
    EXPECT_EQ(result.get(), 3);
}

TEST(OnActorTest, CallsBetweenActorsInterleaveWithoutDeadlock) {
    // a calls b, b calls back into a while a's operation is suspended: like Swift actors, a is reentrant.
    Strand a = makeStrand();
    Strand b = makeStrand();
    auto [task, result] = startTask(globalExecutor(), [&]() -> awaitable<int> {
        co_return co_await onActor(a, [&]() -> awaitable<int> {
            co_return co_await onActor(b, [&]() -> awaitable<int> {
                // The innermost call enters a again while a's outer operation waits on b; a result
                // of 5 means it ran on a.
                co_return co_await onActor(a, [&] { return a.running_in_this_thread() ? 5 : 0; });
            });
        });
    });
    ASSERT_TRUE(isReady(result));
    EXPECT_EQ(result.get(), 5);
}

// An idle actor called from a thread that runs the actor's executor begins the operation at once, on that thread,
// before work queued there earlier: no turn of the queue between the call and the operation. The caller still
// resumes afterwards, outside the actor's strand.
TEST(OnActorTest, AnIdleActorBeginsTheOperationAtOnceOnTheCallersThread) {
    boost::asio::io_context thread(1);
    // One io_context, run on this thread, is both the caller's executor and the executor under the
    // strand.
    Strand actor = boost::asio::make_strand(Executor(thread.get_executor()));
    std::vector<std::string> order;
    // The case runs once with a plain operation and once with an awaitable one.
    for (const bool async : {false, true}) {
        order.clear();
        boost::asio::co_spawn(
            Executor(thread.get_executor()),
            [&]() -> awaitable<void> {
                // This is posted before the call, yet it is expected after the operation, which
                // begins without queueing behind it.
                boost::asio::post(thread, [&] { order.push_back("queued before the call"); });
                const auto operation = [&] {
                    order.push_back(actor.running_in_this_thread() ? "operation on the actor" : "operation outside");
                };
                if (async) {
                    co_await onActor(actor, [&]() -> awaitable<void> {
                        operation();
                        co_return;
                    });
                } else {
                    co_await onActor(actor, operation);
                }
                order.push_back(actor.running_in_this_thread() ? "caller on the actor" : "caller resumed outside");
            },
            boost::asio::detached);
        thread.run();
        // run drains the queue; restart lets the next round run it again.
        thread.restart();
        EXPECT_EQ(order, (std::vector<std::string>{"operation on the actor", "queued before the call",
                                                   "caller resumed outside"}))
            << (async ? "async" : "plain") << " operation";
    }
}

// A coroutine started inside one of the actor's own handlers, and calling that actor, is running in its strand but
// is not the actor: its operation waits until the handler has ended, as any other caller's would.
TEST(OnActorTest, ACallFromInsideTheActorsRunningHandlerWaitsForThatHandlerToEnd) {
    boost::asio::io_context thread(1);
    Strand actor = boost::asio::make_strand(Executor(thread.get_executor()));
    std::vector<std::string> order;
    // The handler holds the actor's strand for as long as it runs.
    boost::asio::post(actor, [&] {
        // Spawned on the thread's executor from a handler running there, the coroutine starts at once, in here.
        boost::asio::co_spawn(
            Executor(thread.get_executor()),
            [&]() -> awaitable<void> {
                order.push_back("caller started");
                // This call comes from inside the running handler, yet its operation must still
                // wait until after "handler ended".
                co_await onActor(actor, [&] { order.push_back("operation"); });
            },
            boost::asio::detached);
        order.push_back("handler ended");
    });
    thread.run();
    EXPECT_EQ(order, (std::vector<std::string>{"caller started", "handler ended", "operation"}));
}

} // namespace
} // namespace platform
