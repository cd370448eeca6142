// Many clients hammering the real parlex and the stand-in extension service for a while (QUILLON_SOAK_SECONDS,
// default 60): every call must end exactly once as expected, and none of the three processes may keep descriptors or
// memory from it.
#include "ProcessResources.hpp"
#include "RawCallBatch.hpp"
#include "ResourceHistory.hpp"
#include "SoakWorker.hpp"
#include "Tests/Tool/XPCShared/EndToEnd/ExtensionServiceEndToEndTest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

namespace parlex::soak {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int clientThreads = 6; // each with clients of its own
constexpr int rawThreads = 2;    // each with raw connections sending bursts
constexpr int samplesPerRun = 60;

std::chrono::seconds soakDuration() {
    if (const char* configured = std::getenv("QUILLON_SOAK_SECONDS"); configured != nullptr && configured[0] != '\0') {
        return std::chrono::seconds(std::max(1, std::atoi(configured)));
    }
    return 60s;
}

// Resident memory moves with the allocator's caches and arenas (one per thread that allocated) and with the pages
// that bursts of calls touch; a few MiB is that noise, while a leak of a hundred bytes a call, at some hundreds of
// thousands of calls a minute, is tens of MiB. The sanitizers' allocators recycle blocks through a quarantine and
// keep metadata of their own that goes on growing for a while (5 to 9 MiB over a minute in each process here under
// AddressSanitizer), so they are granted more.
// ThreadSanitizer keeps shadow memory and a history for every address a thread touches, so resident memory grows
// with the work done whatever the program keeps: under it the figures are shown but not judged.
#if defined(__SANITIZE_THREAD__)
constexpr std::optional<std::int64_t> residentToleranceKiB;
#elif defined(__SANITIZE_ADDRESS__)
constexpr std::optional<std::int64_t> residentToleranceKiB = 16 * 1024;
#else
constexpr std::optional<std::int64_t> residentToleranceKiB = 4 * 1024;
#endif

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer holds freed blocks back in a quarantine of 256 MiB before reusing them, so every process here would
// grow for minutes whatever it leaks. A small quarantine fills within the first second and still catches a use after
// free of anything freed a moment before.
constexpr const char* smallQuarantine = "quarantine_size_mb=8:thread_local_quarantine_size_kb=64";
extern "C" const char* __asan_default_options() {
    return smallQuarantine;
}
#endif
// Sockets that calls in flight hold at the moment of a sample.
constexpr int descriptorTolerance = 4;

class ParlexSoakTest : public xpcshared::endtoend::ExtensionServiceEndToEndTest {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        // Parlex and the stand-in it starts take the same small quarantine through the environment they inherit.
        const char* inherited = std::getenv("ASAN_OPTIONS");
        previousOptions_ = inherited != nullptr ? std::optional<std::string>(inherited) : std::nullopt;
        const std::string options = previousOptions_ ? *previousOptions_ + ":" + smallQuarantine : smallQuarantine;
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
#endif
    }
    void TearDown() override {
#if defined(__SANITIZE_ADDRESS__)
        if (previousOptions_) {
            ::setenv("ASAN_OPTIONS", previousOptions_->c_str(), 1);
        } else {
            ::unsetenv("ASAN_OPTIONS");
        }
#endif
    }

private:
    std::optional<std::string> previousOptions_;
};

TEST_F(ParlexSoakTest, ManyClientsMixingEveryCallLoseNoReplyAndLeaveNoDescriptorOrMemoryBehind) {
    const auto duration = soakDuration();
    const auto safetyNet = std::chrono::milliseconds(xpcshared::endtoend::safetyNet);
    const int parlexProcess = world.startParlex();
    const int standInProcess = connect(client);
    const int clientProcess = std::stoi(std::filesystem::read_symlink("/proc/self").string());
    const std::optional<platform::xpc::Endpoint> endpoint =
        xpcshared::endtoend::run([p = client->bridge()] { return p->launchExtensionServiceIfNeeded(); });
    ASSERT_TRUE(endpoint);

    const auto repeats = std::make_shared<std::atomic<int>>(0);
    std::vector<std::unique_ptr<SoakWorker>> workers;
    for (int index = 0; index < clientThreads + 1; ++index) { // the last one is the test thread's own
        auto parlex = std::make_shared<xpcshared::XPCParlex>(logger, world.base());
        auto service =
            xpcshared::XPCExtensionService::make(logger, std::make_shared<xpcshared::XPCParlex>(logger, world.base()));
        workers.push_back(SoakWorker::clients({parlex, service}, static_cast<std::size_t>(index) * 5));
    }
    for (int index = 0; index < rawThreads; ++index) {
        workers.push_back(SoakWorker::raw(RawCallBatch::connectToParlex(world.serviceName()),
                                          RawCallBatch::connectToStandIn(*endpoint), repeats));
    }
    // Every client connects before the clock starts, so the first window measures the load, not the connecting.
    for (auto& worker : workers) {
        ASSERT_TRUE(worker->step(safetyNet)) << worker->tally().firstProblem;
    }

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    SoakWorker& own = *workers[clientThreads];
    for (std::size_t index = 0; index < workers.size(); ++index) {
        if (workers[index].get() != &own) {
            threads.emplace_back([&stop, &worker = *workers[index], safetyNet] {
                while (!stop.load() && worker.step(safetyNet)) {
                }
            });
        }
    }

    ResourceHistory parlexHistory("parlex"), standInHistory("stand-in"), clientHistory("client");
    const auto start = Clock::now();
    const auto deadline = start + duration;
    const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(duration) / samplesPerRun;
    auto nextSample = start;
    // The test thread is a client too; between its calls it samples the three processes when a sample is due.
    for (auto now = start; now < deadline; now = Clock::now()) {
        if (now >= nextSample) {
            const double seconds = std::chrono::duration<double>(now - start).count();
            parlexHistory.add(seconds, ProcessResources::of(parlexProcess));
            standInHistory.add(seconds, ProcessResources::of(standInProcess));
            clientHistory.add(seconds, ProcessResources::of(clientProcess));
            nextSample += interval;
        }
        if (!own.step(safetyNet)) {
            break;
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    for (auto& thread : threads) {
        thread.join();
    }

    SoakWorker::Tally total;
    for (const auto& worker : workers) {
        const auto& tally = worker->tally();
        total.calls += tally.calls;
        total.unexpected += tally.unexpected;
        total.lost += tally.lost;
        if (total.firstProblem.empty()) {
            total.firstProblem = tally.firstProblem;
        }
    }
    const double durationSeconds = std::chrono::duration<double>(duration).count();
    const double window = std::min(durationSeconds / 6, 10.0);
    const double firstUntil = window;
    const double lastFrom = durationSeconds - window;
    std::cout << "[soak] " << workers.size() << " workers, " << total.calls << " calls in " << elapsed << " s ("
              << static_cast<long>(static_cast<double>(total.calls) / elapsed) << " calls/s); windows: first "
              << firstUntil << " s, last from " << lastFrom << " s\n";
    for (const ResourceHistory* history : {&parlexHistory, &standInHistory, &clientHistory}) {
        std::cout << "[soak] " << history->summary(firstUntil, lastFrom) << "\n";
    }
    std::cout << std::flush;

    EXPECT_EQ(total.lost, 0) << total.firstProblem;
    EXPECT_EQ(total.unexpected, 0) << total.firstProblem;
    EXPECT_EQ(repeats->load(), 0) << "calls that ended more than once";
    EXPECT_EQ(world.applicationProcesses(), std::vector<int>{standInProcess});
    EXPECT_GE(parlexHistory.size(), static_cast<std::size_t>(samplesPerRun / 2)) << "too few samples to judge";
    for (const ResourceHistory* history : {&parlexHistory, &standInHistory, &clientHistory}) {
        for (const std::string& problem :
             history->growth(firstUntil, lastFrom, {descriptorTolerance, residentToleranceKiB})) {
            ADD_FAILURE() << problem;
        }
    }
}

} // namespace
} // namespace parlex::soak
