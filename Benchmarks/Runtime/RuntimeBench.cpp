// The cost of one call into an actor from a task on the global pool, beside the raw Asio hops it is made of.
#include "Platform/Runtime/Actor.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Platform/Runtime/Task.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <benchmark/benchmark.h>

#include <future>

namespace {

using boost::asio::awaitable;
using platform::Strand;

// Runs `loop(state)` as a task on the global pool and waits for it: every iteration is timed from inside the task,
// so only the real time counts (the benchmark's own thread just waits).
template <typename Loop> void runInTask(benchmark::State& state, Loop loop) {
    std::promise<void> done;
    platform::Task::detached(platform::globalExecutor(), [&]() -> awaitable<void> {
        co_await loop(state);
        done.set_value();
    });
    done.get_future().wait();
}

// Baseline: hop onto a strand and back with plain Asio (`co_await post(strand)`). Asio dispatches the return, so on a
// pool thread the caller resumes inside the strand: the cheapest possible round trip, and the behaviour onActor
// must not have.
void BM_RawPostRoundTrip(benchmark::State& state) {
    Strand strand = platform::makeStrand();
    runInTask(state, [&](benchmark::State& s) -> awaitable<void> {
        for (auto _ : s) {
            co_await boost::asio::post(strand, boost::asio::use_awaitable);
        }
    });
}
BENCHMARK(BM_RawPostRoundTrip)->Name("ActorCall/BaselineRawPostRoundTrip")->UseRealTime();

// Baseline: onto the strand and back to the pool, two explicit posts.
void BM_RawPostThereAndBack(benchmark::State& state) {
    Strand strand = platform::makeStrand();
    const auto pool = platform::globalExecutor();
    runInTask(state, [&](benchmark::State& s) -> awaitable<void> {
        for (auto _ : s) {
            co_await boost::asio::post(strand, boost::asio::use_awaitable);
            co_await boost::asio::post(pool, boost::asio::use_awaitable);
        }
    });
}
BENCHMARK(BM_RawPostThereAndBack)->Name("ActorCall/BaselineRawPostThereAndBack")->UseRealTime();

void BM_OnActorPlainCall(benchmark::State& state) {
    Strand strand = platform::makeStrand();
    int counter = 0;
    runInTask(state, [&](benchmark::State& s) -> awaitable<void> {
        for (auto _ : s) {
            benchmark::DoNotOptimize(co_await platform::onActor(strand, [&] { return ++counter; }));
        }
    });
}
BENCHMARK(BM_OnActorPlainCall)->Name("ActorCall/OnActorPlainCall")->UseRealTime();

void BM_OnActorAsyncCall(benchmark::State& state) {
    Strand strand = platform::makeStrand();
    int counter = 0;
    runInTask(state, [&](benchmark::State& s) -> awaitable<void> {
        for (auto _ : s) {
            benchmark::DoNotOptimize(
                co_await platform::onActor(strand, [&]() -> awaitable<int> { co_return ++counter; }));
        }
    });
}
BENCHMARK(BM_OnActorAsyncCall)->Name("ActorCall/OnActorAsyncCall")->UseRealTime();

} // namespace

BENCHMARK_MAIN();
