// The real program from start to end in its private world, in the situations a request can meet: the idle exit (with
// a short period), no application to launch, an application that ends at once or never registers, an instance of
// another session, and an instance whose executable was replaced on disk.
#include "Tests/Parlex/EndToEnd/ClientLogger.hpp"
#include "Tests/Parlex/EndToEnd/Harness/ParlexWorld.hpp"

#include "Platform/XPC/Connection.hpp"
#include "Tests/Platform/Runtime/RuntimeTestSupport.hpp"
#include "Tests/Support/Eventually.hpp"
#include "XPCShared/XPCParlex.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace parlex::endtoend {
namespace {

using namespace std::chrono_literals;
using platform::xpc::Endpoint;
using xpcshared::XPCParlex;
namespace fs = std::filesystem;

// Upper bound for every wait in these tests. A passing test ends long before it, and a failing one
// shows as a timeout instead of a hang.
constexpr auto safetyNet = std::chrono::seconds(20);

// Blocks on a single launch request for at most the safety net and returns its answer: an
// endpoint, or none.
std::optional<Endpoint> ask(XPCParlex& client) {
    return platform::test::awaitTask([&client] { return client.launchExtensionServiceIfNeeded(); }, safetyNet);
}

// Polls the condition until it holds or the safety net runs out, and returns whether it came to
// hold.
bool eventually(const std::function<bool()>& condition) {
    return platform::eventually(condition, safetyNet);
}

// Asks again, a little apart, until an instance has registered its endpoint; nothing within the safety net.
std::optional<Endpoint> askUntilRegistered(XPCParlex& client) {
    std::optional<Endpoint> endpoint;
    eventually([&] {
        endpoint = ask(client);
        if (!endpoint) {
            // Sleeps only after a miss, so a registered endpoint returns at once while the 20 ms
            // gap spaces out the retries.
            std::this_thread::sleep_for(20ms);
        }
        return endpoint.has_value();
    });
    // If the condition never held, this is the last answer, which is nullopt.
    return endpoint;
}

// Counts whole-line matches only, so {"a","b","a"} with "a" gives 2 and a substring never counts.
std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Indents each line by two spaces and ends it with a newline so that failure messages stay
// readable. An empty vector gives an empty string.
std::string join(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += "  " + line + "\n";
    }
    return text;
}

// The children of the process that have ended and wait to be reaped.
std::vector<int> zombieChildrenOf(int parent) {
    std::vector<int> zombies;
    std::error_code error;
    // The error-code overloads make a vanished or unreadable /proc entry end the scan without
    // throwing, keeping what was found so far.
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Only all-digit entries are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // A process that ended after being listed leaves stat empty, and the rfind below then
        // skips it.
        std::ifstream file(it->path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The command name sits in parentheses and may contain spaces or ')', so the fields are
        // read from after the last ')'.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        // For "1234 (app) Z 1200 …" this reads state "Z" and parentOf 1200, and then pid 1234 is
        // kept if 1200 is the parent.
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        int parentOf = 0;
        fields >> state >> parentOf;
        if (parentOf == parent && state == "Z") {
            zombies.push_back(std::stoi(name));
        }
    }
    return zombies;
}

class LifecycleTest : public testing::Test {
protected:
    const logger::Logger& logger = clientLogger();
};

TEST_F(LifecycleTest, AfterTheIdlePeriodParlexLogsItsExitGivesUpItsNameAndEndsWithStatusZero) {
    // With no application a request cannot start anything, so only the 300 ms idle period ends
    // Parlex.
    ParlexWorld world({.idleExitPeriod = 300ms, .withApplication = false});
    world.startParlex();
    // The socket at <runtime>/xpc/<service name> exists only while the listener holds the name.
    const fs::path socket = fs::path(world.runtimeDirectory()) / "xpc" / world.serviceName();
    ASSERT_TRUE(fs::exists(socket));
    {
        XPCParlex client(logger, world.base());
        EXPECT_EQ(ask(client), std::nullopt);
    }

    EXPECT_EQ(world.waitForParlexExit(safetyNet), 0);
    EXPECT_FALSE(fs::exists(socket)) << "the listener gave its name up";
    const auto lines = world.logMessages("Parlex");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Parlex started");
    EXPECT_EQ(lines.back(), "Exiting service.") << join(lines);
    // The exit message must appear exactly once and must be the last line.
    EXPECT_EQ(count(lines, "Exiting service."), 1u);
}

TEST_F(LifecycleTest, WithoutTheApplicationThreeAttemptsFailAndParlexGoesOnServing) {
    // A 20 ms wait unit keeps the three attempts and their waits short.
    ParlexWorld world({.retryWaitUnit = 20ms, .withApplication = false});
    world.startParlex();
    XPCParlex client(logger, world.base());
    ASSERT_EQ(world.serviceName(), "dev.brennick.QuillonForXcode.Parlex") << "no application: the default base";

    EXPECT_EQ(ask(client), std::nullopt);
    const std::vector<std::string> launch{"Launching extension service app.",
                                          "Launch attempt 1 failed, app is nil",
                                          "Retrying launch after 1.0 seconds (attempt 2 of 3)",
                                          "Launch attempt 2 failed, app is nil",
                                          "Retrying launch after 2.0 seconds (attempt 3 of 3)",
                                          "Launch attempt 3 failed, app is nil",
                                          "Failed to launch extension service after 3 attempts"};
    // Polls until the final failure is the last line, so the order check below sees the whole
    // sequence.
    ASSERT_TRUE(eventually([&] { return world.logMessages("Parlex").back() == launch.back(); }))
        << join(world.logMessages("Parlex"));
    const auto lines = world.logMessages("Parlex");
    EXPECT_TRUE(containsInOrder(lines, launch)) << join(lines);
    // One launch covers all three attempts of the request.
    EXPECT_EQ(count(lines, "Launching extension service app."), 1u);

    // The next request tries anew.
    EXPECT_EQ(ask(client), std::nullopt);
    // A second final-failure line shows that the next request ran all three attempts again.
    EXPECT_TRUE(eventually([&] { return count(world.logMessages("Parlex"), launch.back()) == 2; }));
    // A zero wait only checks that Parlex has not exited by now.
    EXPECT_EQ(world.waitForParlexExit(0ms), std::nullopt) << "Parlex keeps serving";
}

TEST_F(LifecycleTest, AnApplicationThatEndsAtOnceIsLaunchedAgainByTheNextRequestAndReaped) {
    ParlexWorld world({.applicationStart = "exit"});
    // Parlex's pid is kept to look for unreaped children of it below.
    const int parlex = world.startParlex();
    XPCParlex client(logger, world.base());

    // Each request that finds the last instance gone starts another; none ever registers.
    EXPECT_TRUE(eventually([&] {
        // The pause lets the launched instance end, so the next request finds it gone and launches
        // again.
        EXPECT_EQ(ask(client), std::nullopt);
        std::this_thread::sleep_for(20ms);
        // Three launches show that successive requests each started a new instance.
        return count(world.logMessages("Parlex"), "Launching extension service app.") >= 3;
    })) << join(world.logMessages("Parlex"));

    // Both conditions are needed: no instance is running, and no ended instance is still a zombie
    // child of Parlex.
    EXPECT_TRUE(eventually([&] { return world.applicationProcesses().empty() && zombieChildrenOf(parlex).empty(); }))
        << "an ended instance is left unreaped";
    const auto lines = world.logMessages("Parlex");
    // No final failure line: every launch succeeded, and the instances simply ended.
    EXPECT_EQ(count(lines, "Failed to launch extension service after 3 attempts"), 0u)
        << "each open succeeded: " << join(lines);
    EXPECT_EQ(world.waitForParlexExit(0ms), std::nullopt);
}

TEST_F(LifecycleTest, AnApplicationThatNeverRegistersIsKeptAndNoEndpointIsHandedOut) {
    ParlexWorld world({.applicationStart = "silent"});
    world.startParlex();
    XPCParlex client(logger, world.base());

    // Once the launch has left its record, every request finds the instance valid and has no endpoint to give.
    ASSERT_TRUE(eventually([&] {
        EXPECT_EQ(ask(client), std::nullopt);
        // Repeats requests until the first validity check of the silent instance has been logged.
        return count(world.logMessages("Parlex"), "Service app is still valid") >= 1;
    }));
    ASSERT_EQ(world.applicationProcesses().size(), 1u);
    const int application = world.applicationProcesses().front();
    // The three requests below are counted relative to this baseline.
    const std::size_t before = count(world.logMessages("Parlex"), "Service app is still valid");
    for (int request = 0; request < 3; ++request) {
        EXPECT_EQ(ask(client), std::nullopt);
    }

    // Each of the three requests checks the kept instance once.
    EXPECT_TRUE(
        eventually([&] { return count(world.logMessages("Parlex"), "Service app is still valid") == before + 3; }));
    const auto lines = world.logMessages("Parlex");
    EXPECT_EQ(count(lines, "Launching extension service app."), 1u) << join(lines);
    // Each check also logs "Service app found: <pid> Optional("<app identifier>")", and there are
    // as many of these lines as there are validity checks.
    EXPECT_EQ(count(lines, "Service app found: " + std::to_string(application) + " Optional(\"" +
                               world.appIdentifier() + "\")"),
              before + 3)
        << join(lines);
    // The same process is still the only instance; it was not replaced.
    EXPECT_EQ(world.applicationProcesses(), std::vector<int>{application});
}

TEST_F(LifecycleTest, AnInstanceOfAnotherSessionIsNotAdopted) {
    ParlexWorld world;
    world.startParlex();
    // A runtime folder other than the world's own, so an instance there registers where Parlex
    // cannot reach it.
    const std::string elsewhere = world.home() + "/other-session";
    fs::create_directory(elsewhere);
    const int stranger = world.startApplicationInRuntimeFolder(elsewhere);
    XPCParlex client(logger, world.base());

    // The first request starts Parlex's own instance, which has not registered yet.
    EXPECT_EQ(ask(client), std::nullopt);
    const std::optional<Endpoint> endpoint = askUntilRegistered(client);
    ASSERT_TRUE(endpoint.has_value()) << "Parlex waits for an instance that can never reach it";

    ASSERT_TRUE(eventually([&] { return count(world.logMessages("Parlex"), "Service app is still valid") >= 1; }));
    const auto lines = world.logMessages("Parlex");
    // The stranger's pid must never be reported as the already running instance.
    EXPECT_EQ(count(lines, "Extension service app already running with PID: " + std::to_string(stranger)), 0u)
        << join(lines);
    const auto running = world.applicationProcesses();
    EXPECT_EQ(running.size(), 2u) << "the stranger and our own instance";
    EXPECT_NE(std::find(running.begin(), running.end(), stranger), running.end());
}

TEST_F(LifecycleTest, AnInstanceWhoseExecutableWasReplacedIsStillTheSameApplication) {
    ParlexWorld world;
    world.startParlex();
    // This instance registers its endpoint only when it receives SIGUSR1.
    const int application = world.startApplication({"--register-on-signal"});
    // As an update does: a new file renamed over the old while the program runs.
    const std::string fresh = world.appExecutable() + ".new";
    // Copying and then renaming swaps the directory entry while the process keeps running the old
    // file, which now has no name on disk.
    fs::copy_file(world.appExecutable(), fresh);
    fs::rename(fresh, world.appExecutable());
    XPCParlex client(logger, world.base());

    // This request sees the running instance but has no endpoint yet.
    EXPECT_EQ(ask(client), std::nullopt);
    ASSERT_EQ(::kill(application, SIGUSR1), 0);
    const std::optional<Endpoint> endpoint = askUntilRegistered(client);
    ASSERT_TRUE(endpoint.has_value());
    // A later request gets the stored endpoint back again.
    EXPECT_TRUE(ask(client).has_value()) << "the endpoint is kept while the instance runs";

    ASSERT_TRUE(eventually([&] { return count(world.logMessages("Parlex"), "Service app is still valid") >= 2; }));
    const auto lines = world.logMessages("Parlex");
    // The replaced executable still counts as the same application, so the instance is adopted
    // once.
    EXPECT_EQ(count(lines, "Extension service app already running with PID: " + std::to_string(application)), 1u)
        << join(lines);
    EXPECT_EQ(count(lines, "Launching extension service app."), 1u) << join(lines);
    // Adopting the running instance started no second one.
    EXPECT_EQ(world.applicationProcesses(), std::vector<int>{application}) << "no second instance";
}

} // namespace
} // namespace parlex::endtoend
