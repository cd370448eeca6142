/*
 * Tests MainQueue, whose run() executes posted work on the calling thread until stop() is called.
 * One test posts from a second thread and checks the order of the work, the thread it runs on and
 * isCurrent. The other checks that a stop() made before run() is kept, and that the queue can run
 * again after it.
 */
#include "Platform/Runtime/MainQueue.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(MainQueueTest, RunsPostedWorkInOrderOnItsThreadUntilStopped) {
    MainQueue queue;
    std::promise<std::thread::id> runner;
    std::thread thread([&] {
        runner.set_value(std::this_thread::get_id());
        queue.run();
    });
    // Getting the id shows only that the thread has started, not that run() has been entered, so
    // the queue must accept work in either case.
    const auto runnerId = runner.get_future().get();

    // Nothing to do yet: run() must still be waiting, so work posted later from other threads is run.
    std::vector<int> order;
    std::promise<void> done;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            queue.post([&, i] {
                EXPECT_EQ(std::this_thread::get_id(), runnerId);
                EXPECT_TRUE(queue.isCurrent());
                order.push_back(i);
                // The last item signals the test; order is read only after the runner is joined.
                if (i == 99) {
                    done.set_value();
                }
            });
        }
    });
    poster.join();
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The test thread is not the runner, so isCurrent is false here.
    EXPECT_FALSE(queue.isCurrent());

    queue.stop();
    thread.join();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
    }
}

TEST(MainQueueTest, StopBeforeRunReturnsAtOnceAndTheQueueRunsAgainAfterwards) {
    MainQueue queue;
    queue.stop();
    queue.run(); // would hang if the stop were lost

    bool ran = false;
    queue.post([&] {
        ran = true;
        // Stopping from inside posted work ends this second run() once the item returns.
        queue.stop();
    });
    queue.run();
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace platform
