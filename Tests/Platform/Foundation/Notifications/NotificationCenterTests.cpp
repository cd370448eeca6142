/*
 * Exercises NotificationCenter's delivery rules. Observers registered without an executor run
 * synchronously inside post, in registration order. Observers given an executor have their
 * delivery posted there, and it runs only when that executor runs. A std::nullopt name matches
 * every notification. The tests also pin down several other behaviours: removal, including
 * deliveries already queued; registering, removing and posting from inside a block; isolation of a
 * throwing observer; a single default center; and that concurrent posts all reach a queued
 * observer.
 */
#include "NotificationTestSupport.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Runtime/Executor.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <thread>

namespace platform {
namespace {

using notificationtest::Received;

TEST(NotificationCenterTest, AnObserverWithoutAQueueRunsBeforePostReturns) {
    NotificationCenter center;
    Received received;
    center.addObserver("a", std::nullopt, [&](const Notification& n) { received.add(n); });
    // A nullopt name observes everything, so it runs after the "a" observer on each post:
    // post("a") yields "a" then "any a", and post("b") yields only "any b".
    center.addObserver(std::nullopt, std::nullopt, [&](const Notification& n) { received.add({"any " + n.name}); });
    center.post("a");
    center.post("b");
    EXPECT_EQ(received.names(), (std::vector<std::string>{"a", "any a", "any b"}));
}

TEST(NotificationCenterTest, AnObserverWithAQueueRunsThereLaterAndPostingNeverWaits) {
    NotificationCenter center;
    boost::asio::io_context queue;
    std::thread::id ranOn;
    Received received;
    center.addObserver("a", queue.get_executor(), [&](const Notification& n) {
        ranOn = std::this_thread::get_id();
        received.add(n);
    });
    center.post("a");
    center.post("a");
    // Nothing has run yet because the io_context has not been run, so post returned without
    // waiting for the queue.
    EXPECT_TRUE(received.names().empty());
    std::thread runner([&] { queue.run(); });
    const std::thread::id runnerID = runner.get_id();
    // Waits for both queued deliveries, within the five-second limit in Received. run() returns
    // once the queue has no more work, so the join that follows does not hang.
    EXPECT_TRUE(received.waitFor(2));
    runner.join();
    EXPECT_EQ(ranOn, runnerID);
}

TEST(NotificationCenterTest, ARemovedObserverHearsNothingMoreNotEvenWhatWasQueued) {
    NotificationCenter center;
    boost::asio::io_context queue;
    Received received;
    const auto queued = center.addObserver("a", queue.get_executor(), [&](const Notification& n) { received.add(n); });
    const auto direct = center.addObserver("a", std::nullopt, [&](const Notification& n) { received.add(n); });
    center.post("a");
    // Removing after the post but before the queue runs must also cancel the delivery already
    // enqueued for this observer.
    center.removeObserver(queued);
    center.removeObserver(direct);
    center.post("a");
    queue.run();
    EXPECT_EQ(received.names(), std::vector<std::string>{"a"}); // the direct one, before its removal
}

TEST(NotificationCenterTest, BlocksMayRegisterRemoveAndPostThemselves) {
    NotificationCenter center;
    Received received;
    // Declared and zeroed before the lambda so the block can capture it by reference and remove
    // itself. It holds the real id once addObserver returns, which is before any post.
    NotificationCenter::ObserverID self = 0;
    self = center.addObserver("first", std::nullopt, [&](const Notification& n) {
        received.add(n);
        center.removeObserver(self);
        center.addObserver("second", std::nullopt, [&](const Notification& m) { received.add(m); });
        center.post("second");
    });
    center.post("first");
    // The second post finds the first observer removed. The "second" observer added during the
    // first post does not match "first", so the result stays at two names.
    center.post("first");
    EXPECT_EQ(received.names(), (std::vector<std::string>{"first", "second"}));
}

TEST(NotificationCenterTest, AThrowingObserverDoesNotBreakThePosterOrTheOthers) {
    NotificationCenter center;
    Received received;
    center.addObserver("a", std::nullopt, [](const Notification&) { throw std::runtime_error("observer failed"); });
    center.addObserver("a", std::nullopt, [&](const Notification& n) { received.add(n); });
    EXPECT_NO_THROW(center.post("a"));
    EXPECT_EQ(received.names(), std::vector<std::string>{"a"});
}

TEST(NotificationCenterTest, TheDefaultCenterIsOneObjectForTheProcess) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

TEST(NotificationCenterTest, PostsFromManyThreadsAllArrive) {
    NotificationCenter center;
    Received received;
    center.addObserver(std::nullopt, globalExecutor(), [&](const Notification& n) { received.add(n); });
    std::vector<std::thread> posters;
    for (int thread = 0; thread < 4; ++thread) {
        posters.emplace_back([&] {
            for (int round = 0; round < 100; ++round) {
                center.post("x");
            }
        });
    }
    for (auto& poster : posters) {
        poster.join();
    }
    // 4 threads × 100 posts means 400 deliveries on the global executor. Any delivery lost under
    // contention makes this wait time out.
    EXPECT_TRUE(received.waitFor(400));
}

} // namespace
} // namespace platform
