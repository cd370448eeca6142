#include "Platform/Runtime/Actor.hpp"
#include "Platform/Runtime/Dispatch.hpp"
#include "Platform/Runtime/FirstEvent.hpp"
#include "Platform/Runtime/InlineResumption.hpp"
#include "Tests/Platform/Runtime/RuntimeTestSupport.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using boost::asio::awaitable;
using namespace platform;

// A thread outside the pool that hands a task its answer, as the reader of a reply does.
struct Resumer {
    std::thread::id thread;
    std::string where(std::thread::id id) const { return id == thread ? "here" : "elsewhere"; }
};

// Starts `afterAnswer(resumer)` in a task on the pool once a thread outside the pool has answered the task's wait
// inside an InlineResumption scope, and gives what it returned. Retries until the answer found the task waiting
// (rather than arriving first, when the task simply goes on where it is), which is the case under test.
template <typename AfterAnswer> std::string answeredOutsideThePool(AfterAnswer afterAnswer) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto [event, producer] = FirstEvent<int>::make();
        Resumer resumer;
        std::promise<void> waiting;
        auto [task, outcome] = test::startTask(
            globalExecutor(), [&, event = std::move(event)]() mutable -> awaitable<std::pair<bool, std::string>> {
                waiting.set_value();
                co_await event.wait();
                if (std::this_thread::get_id() != resumer.thread) {
                    co_return std::pair{false, std::string()};
                }
                co_return std::pair{true, co_await afterAnswer(resumer)};
            });
        waiting.get_future().wait();
        std::thread thread([&resumer, producer = producer] {
            resumer.thread = std::this_thread::get_id();
            const InlineResumption scope;
            producer.deliver(1);
        });
        thread.join();
        if (!test::isReady(outcome)) {
            ADD_FAILURE() << "the task did not end";
            return {};
        }
        auto [foundWaiting, result] = outcome.get();
        if (foundWaiting) {
            return result;
        }
    }
    ADD_FAILURE() << "the answer never found the task waiting";
    return {};
}

// The thread that answered a task on the pool runs the task on, and the task's next steps do not wake a pool
// thread either: an idle actor over the pool begins there and the task continues there after it. Work merely
// posted goes to the pool.
TEST(InlineResumptionTest, ATaskAnsweredOutsideThePoolEntersAnIdleActorThereAndContinuesThere) {
    const Strand actor = makeStrand();
    const std::string seen = answeredOutsideThePool([&actor](const Resumer& resumer) -> awaitable<std::string> {
        const auto operation = co_await onActor(actor, [&actor] {
            EXPECT_TRUE(actor.running_in_this_thread());
            return std::this_thread::get_id();
        });
        const auto afterActor = std::this_thread::get_id();
        std::promise<std::thread::id> posted;
        platform::post(globalExecutor(), [&posted] { posted.set_value(std::this_thread::get_id()); });
        const auto postedTo = posted.get_future().get();
        co_return "actor " + resumer.where(operation) + ", after it " + resumer.where(afterActor) + ", posted work " +
            resumer.where(postedTo);
    });
    EXPECT_EQ(seen, "actor here, after it here, posted work elsewhere");
}

// A task that keeps calling actors and never waits on anything else cannot keep the answering thread: after the
// budget of steps, it goes on on the pool, with nothing lost.
TEST(InlineResumptionTest, ATaskAnsweredOutsideThePoolLeavesForThePoolAfterTheBudget) {
    const Strand actor = makeStrand();
    const std::string seen = answeredOutsideThePool([&actor](const Resumer& resumer) -> awaitable<std::string> {
        int here = 0;
        int steps = 0;
        for (; steps < 3 * InlineResumption::StandIn::budget; ++steps) {
            co_await onActor(actor, [] {});
            here += std::this_thread::get_id() == resumer.thread ? 1 : 0;
        }
        co_return std::to_string(steps) + " steps, " + std::to_string(here) + " here";
    });
    EXPECT_EQ(seen, std::to_string(3 * InlineResumption::StandIn::budget) + " steps, " +
                        std::to_string(InlineResumption::StandIn::budget) + " here");
}

} // namespace
