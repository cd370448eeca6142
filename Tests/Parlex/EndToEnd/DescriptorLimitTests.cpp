// Parlex at its limit of open descriptors: more clients than it can hold connections for ask at once, and more keep
// trying. It accepts what it can spare, rests instead of spinning while the others wait, keeps serving the
// connections it holds without forgetting the extension service, and takes the waiting clients once others close.
#include "Tests/Parlex/EndToEnd/ClientLogger.hpp"
#include "Tests/Parlex/EndToEnd/Harness/ParlexWorld.hpp"
#include "Tests/Parlex/EndToEnd/Harness/PendingCalls.hpp"

#include "Tests/Platform/Runtime/RuntimeTestSupport.hpp"
#include "Tests/Support/Eventually.hpp"
#include "XPCShared/XPCParlex.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <thread>

namespace parlex::endtoend {
namespace {

using namespace std::chrono_literals;
using xpcshared::XPCParlex;

// Real processes on a machine that may be busy: a longer safety net than in-process tests.
constexpr auto safetyNet = std::chrono::seconds(20);
constexpr unsigned descriptorLimit = 64;

// How long the load lasts: QUILLON_LIMIT_WINDOW_MS, else 400 ms.
std::chrono::milliseconds loadWindow() {
    const char* configured = std::getenv("QUILLON_LIMIT_WINDOW_MS");
    const int value = configured != nullptr ? std::atoi(configured) : 0;
    return std::chrono::milliseconds(value > 0 ? value : 400);
}

std::optional<platform::xpc::Endpoint> ask(XPCParlex& client) {
    auto [task, future] = platform::test::startTask(platform::globalExecutor(),
                                                    [&client] { return client.launchExtensionServiceIfNeeded(); });
    if (!platform::test::isReady(future, safetyNet)) {
        ADD_FAILURE() << "no answer within the safety net";
        throw std::runtime_error("timed out");
    }
    return future.get();
}

// Parlex's processor time over one window, while `step` runs again and again (every few milliseconds) until the
// window has passed; and how long it really lasted.
struct Usage {
    std::chrono::milliseconds processor;
    std::chrono::milliseconds wall;
};
Usage usageOver(int processIdentifier, std::chrono::milliseconds window, const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    const auto before = ParlexWorld::processorTime(processIdentifier);
    while (std::chrono::steady_clock::now() - start < window) {
        step();
        std::this_thread::sleep_for(2ms);
    }
    return {ParlexWorld::processorTime(processIdentifier) - before,
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
}

int count(const std::vector<std::string>& lines, std::string_view prefix) {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(prefix); }));
}

TEST(DescriptorLimitTest, AtItsLimitParlexRestsKeepsServingAndTakesTheWaitingClientsOnceOthersClose) {
    ParlexWorld world;
    const logger::Logger& logger = clientLogger();
    const int parlex = world.startParlexWithDescriptorLimit(descriptorLimit);
    XPCParlex first(logger, world.base());
    ASSERT_TRUE(platform::eventually([&] { return ask(first).has_value(); }, safetyNet))
        << "the stand-in runs and has registered";
    int setup = 0; // the first client's connection and the stand-in's registration
    ASSERT_TRUE(platform::eventually(
        [&] { return (setup = count(world.logMessages("Parlex"), "Accepted new connection.")) >= 2; }, safetyNet));
    const int settled = ParlexWorld::descriptorCount(parlex);
    ASSERT_LT(settled, static_cast<int>(descriptorLimit) - 24);
    const Usage idle = usageOver(parlex, loadWindow(), [] {});
    // A client that asked again before the stand-in registered made Parlex look for it once more ("Launching",
    // then "already running"): those lines belong to the setup, logged by now.
    const int launches = count(world.logMessages("Parlex"), "Launching extension service app.");

    // More clients than Parlex can hold descriptors for, each asking once; clients[i] makes asks[i].
    std::vector<std::unique_ptr<XPCParlex>> clients;
    PendingCalls asks;
    const auto startClient = [&](const std::string& name) {
        clients.push_back(std::make_unique<XPCParlex>(logger, world.base()));
        asks.start(name, [client = clients.back().get()] { return client->launchExtensionServiceIfNeeded(); });
    };
    for (unsigned index = 0; index < descriptorLimit; ++index) {
        startClient("client " + std::to_string(index));
    }
    // Full: every connection it took has been answered, and the rest wait.
    ASSERT_TRUE(platform::eventually(
        [&] {
            const auto lines = world.logMessages("Parlex");
            const auto taken = static_cast<std::size_t>(count(lines, "Accepted new connection.") - setup);
            return asks.endedCount() > 0 && asks.endedCount() == taken && taken < asks.size();
        },
        safetyNet))
        << asks.endedCount() << " answered, " << ParlexWorld::descriptorCount(parlex) << " descriptors open";

    // More clients keep trying while it is full.
    const std::size_t full = clients.size();
    const Usage loaded = usageOver(parlex, loadWindow(), [&] {
        if (clients.size() < full + 100) {
            startClient("trying client " + std::to_string(clients.size() - full));
        }
    });
    testing::Test::RecordProperty("idleProcessorMs", static_cast<int>(idle.processor.count()));
    testing::Test::RecordProperty("limitProcessorMs", static_cast<int>(loaded.processor.count()));
    testing::Test::RecordProperty("limitWindowMs", static_cast<int>(loaded.wall.count()));
    // A spinning Parlex takes a whole processor; a resting one takes little, more on a machine busy with other tests
    // (up to a third of the window seen while CI's own tests ran eight at a time beside builds).
    EXPECT_LT((loaded.processor - idle.processor).count(), loaded.wall.count() / 2)
        << "Parlex used " << loaded.processor.count() << " ms of processor time in " << loaded.wall.count()
        << " ms at its limit, " << idle.processor.count() << " ms in " << idle.wall.count() << " ms idle";
    EXPECT_LT(asks.endedCount(), asks.size()) << "some clients still wait";

    // Clients that have their answer go, as they would; those waiting are taken as connections close.
    ASSERT_TRUE(platform::eventually(
        [&] {
            for (std::size_t index = 0; index < clients.size(); ++index) {
                if (clients[index] && asks.hasEnded(index)) {
                    clients[index].reset();
                }
            }
            return asks.endedCount() == asks.size();
        },
        safetyNet))
        << asks.endedCount() << " of " << asks.size() << " answered";
    EXPECT_TRUE(asks.notEndedOnce().empty()) << testing::PrintToString(asks.notEndedOnce());
    for (std::size_t index = 0; index < asks.size(); ++index) {
        EXPECT_FALSE(asks.failure(index)) << asks.name(index) << " was dropped instead of served";
    }

    XPCParlex later(logger, world.base());
    EXPECT_TRUE(ask(later).has_value()) << "Parlex kept the endpoint of the instance that runs";
    clients.clear();
    EXPECT_TRUE(platform::eventually([&] { return ParlexWorld::descriptorCount(parlex) <= settled + 1; }, safetyNet))
        << ParlexWorld::descriptorCount(parlex) << " descriptors open, " << settled << " before";

    const std::size_t connections = static_cast<std::size_t>(setup) + asks.size() + 1;
    std::vector<std::string> lines;
    EXPECT_TRUE(platform::eventually(
        [&] {
            lines = world.logMessages("Parlex");
            return count(lines, "Accepted new connection.") == static_cast<int>(connections);
        },
        safetyNet))
        << "one line for each connection: " << count(lines, "Accepted new connection.") << " for " << connections;
    EXPECT_EQ(count(lines, "Launching extension service app."), launches) << "the instance was never taken for gone";
    EXPECT_EQ(count(lines, "Launch attempt "), 0);
    EXPECT_EQ(count(lines, "Retrying launch after "), 0);
    EXPECT_EQ(world.applicationProcesses().size(), 1u);
}

} // namespace
} // namespace parlex::endtoend
