#include "Tests/Parlex/EndToEnd/ClientLogger.hpp"
#include "Tests/Parlex/EndToEnd/Harness/ParlexWorld.hpp"

#include "Logger/FileLoggerImplementation.hpp"
#include "Logger/Logger.hpp"
#include "Platform/XPC/Connection.hpp"
#include "Platform/XPC/XPCError.hpp"
#include "Tests/Platform/Runtime/RuntimeTestSupport.hpp"
#include "Tests/Support/Eventually.hpp"
#include "Tests/Support/RecordingLogSink.hpp"
#include "XPCShared/WithRemoteProxy.hpp"
#include "XPCShared/XPCParlex.hpp"
#include "XPCShared/XPCParlexError.hpp"
#include "XPCShared/XPCServiceProtocol.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>

namespace parlex::endtoend {
namespace {

using namespace std::chrono_literals;
using platform::xpc::Arguments;
using platform::xpc::Connection;
using platform::xpc::Endpoint;
using platform::xpc::Proxy;
using xpcshared::AutoFinishContinuation;
using xpcshared::XPCParlex;
using xpcshared::XPCParlexError;
using Version = std::pair<std::string, std::string>;

// Real processes on a machine that may be busy: a longer safety net than in-process tests.
constexpr auto safetyNet = std::chrono::seconds(20);

// Runs the coroutine that makeBody returns and hands back its result, failing once the safety net
// has passed without an answer.
template <typename MakeBody> auto await(MakeBody makeBody) {
    return platform::test::awaitTask(std::move(makeBody), safetyNet);
}

// Polls the condition until it holds or the safety net runs out.
bool eventually(const std::function<bool()>& condition) {
    return platform::eventually(condition, safetyNet);
}

std::optional<Endpoint> ask(XPCParlex& client) {
    return await([&client] { return client.launchExtensionServiceIfNeeded(); });
}

// Asks again and again, as a client waiting for the extension service does, until Parlex hands out an endpoint.
Endpoint askUntilEndpoint(XPCParlex& client) {
    // Declared outside the polled lambda so that the answer of the last ask is still there once
    // polling stops.
    std::optional<Endpoint> endpoint;
    EXPECT_TRUE(eventually([&] {
        endpoint = ask(client);
        if (!endpoint) {
            std::this_thread::sleep_for(20ms);
        }
        return endpoint.has_value();
    }));
    // The EXPECT above has already recorded a timeout; throwing stops the caller from going on
    // without an endpoint.
    if (!endpoint) {
        throw std::runtime_error("no endpoint");
    }
    return *endpoint;
}

// Turns an endpoint handed out by Parlex into a resumed connection that speaks the service
// protocol, so callers can send it messages at once.
Connection connectThrough(const Endpoint& endpoint) {
    const Connection connection = Connection::endpoint(endpoint);
    connection.setRemoteObjectInterface(xpcshared::XPCServiceProtocol::interface());
    connection.resume();
    return connection;
}

// Asks the application behind the connection for its version; the reply's first two values become
// the pair, for example ("0.1.0", "1").
Version askVersion(const Connection& connection) {
    return await([connection] {
        return xpcshared::withRemoteProxy<Version>(
            connection, [](const Proxy& proxy, AutoFinishContinuation<Version> continuation) {
                proxy.call(xpcshared::XPCServiceProtocol::getXPCServiceVersionSelector, {},
                           [continuation](Arguments values) {
                               continuation.finishReturning({values[0].text(), values[1].text()});
                           });
            });
    });
}

const Version standInVersion{"0.1.0", "1"};

// Indents each log line and ends it with a newline, so a failing assertion prints the whole log in
// a readable block.
std::string join(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += "  " + line + "\n";
    }
    return text;
}

// Each test gets its own world, so processes, environment and log file never carry over from one
// test to the next.
class EndToEndTest : public testing::Test {
protected:
    std::vector<std::string> parlexLog() const { return world.logMessages("Parlex"); }
    // Waits until Parlex has logged the line (lines reach the file in the background).
    bool parlexLogged(const std::string& line) const {
        return eventually([&] {
            const auto lines = parlexLog();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        });
    }
    // The line Parlex logs on finding the application; for pid 1234 and identifier X it is:
    // Service app found: 1234 Optional("X").
    std::string serviceAppFound(int pid) const {
        return "Service app found: " + std::to_string(pid) + " Optional(\"" + world.appIdentifier() + "\")";
    }

    ParlexWorld world;
    const logger::Logger& logger = clientLogger();
};

TEST_F(EndToEndTest, TheRoadOfOneRequest) {
    world.startParlex();
    XPCParlex client(logger, world.base());

    // The first ask only starts the application, so it gets no endpoint; later asks wait until the
    // application has registered.
    EXPECT_EQ(ask(client), std::nullopt) << "the first request starts the application and gets no endpoint";
    ASSERT_TRUE(eventually([&] { return world.applicationProcesses().size() == 1; }));
    const int application = world.applicationProcesses().front();

    const Endpoint endpoint = askUntilEndpoint(client);
    const Connection through = connectThrough(endpoint);
    EXPECT_EQ(askVersion(through), standInVersion);

    // Parlex exits without replying to quit, so the call ends in an error rather than a value.
    EXPECT_THROW(await([&client] { return client.quit(); }), XPCParlexError);
    EXPECT_EQ(world.waitForParlexExit(), 0);
    EXPECT_EQ(askVersion(through), standInVersion) << "the application keeps working without Parlex";
    EXPECT_EQ(world.applicationProcesses(), std::vector<int>{application});

    const auto lines = parlexLog();
    EXPECT_TRUE(
        containsInOrder(lines, {"Parlex started", "Accepted new connection.", "Launching extension service app.",
                                serviceAppFound(application), "Service app is still valid", "Exiting service."}))
        << join(lines);
    // Nothing is logged after the exit line, so Parlex did no further work once it was told to
    // quit.
    EXPECT_EQ(lines.back(), "Exiting service.");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Launching extension service app."), 1);
}

TEST_F(EndToEndTest, AnInstanceAlreadyRunningIsAdoptedInsteadOfStartingAnother) {
    world.startParlex();
    // This instance registers with Parlex only on SIGUSR1, so Parlex sees it running but holds no
    // endpoint for it yet.
    const int application = world.startApplication({"--register-on-signal"});
    XPCParlex client(logger, world.base());

    EXPECT_EQ(ask(client), std::nullopt);
    EXPECT_TRUE(parlexLogged("Extension service app already running with PID: " + std::to_string(application)));

    // Registered only now, after the adoption, which cleared whatever endpoint Parlex held.
    ASSERT_EQ(::kill(application, SIGUSR1), 0);
    const Endpoint endpoint = askUntilEndpoint(client);
    EXPECT_EQ(askVersion(connectThrough(endpoint)), standInVersion);
    EXPECT_EQ(world.applicationProcesses(), std::vector<int>{application});
    EXPECT_TRUE(parlexLogged(serviceAppFound(application)));
    const auto lines = parlexLog();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Launching extension service app."), 1) << join(lines);
}

TEST_F(EndToEndTest, QuitEndsParlexAndTheClientSeesTheServiceGoAway) {
    world.startParlex();
    XPCParlex client(logger, world.base());

    try {
        await([&client] { return client.quit(); });
        ADD_FAILURE() << "Parlex never replies to quit";
    } catch (const XPCParlexError& error) {
        EXPECT_EQ(error.errorCase(), XPCParlexError::Case::xpcServiceError);
        try {
            std::rethrow_exception(error.underlyingError());
        } catch (const platform::NSErrorValue& inner) {
            EXPECT_EQ(inner.domain(), "NSCocoaErrorDomain");
            EXPECT_EQ(inner.code(), platform::xpc::NSXPCConnectionInterrupted);
        }
        // The apostrophe is the typographic one, as it appears in the system's message text.
        EXPECT_EQ(error.localizedDescription(),
                  "Connection to parlex error: Couldn\u2019t communicate with a helper application.");
    }
    EXPECT_EQ(world.waitForParlexExit(), 0);
    EXPECT_EQ(parlexLog(),
              (std::vector<std::string>{"Parlex started", "Accepted new connection.", "Exiting service."}));
    EXPECT_TRUE(world.applicationProcesses().empty()) << "quit launches nothing";
}

TEST_F(EndToEndTest, TwoClientsAtOnceShareTheStoredEndpoint) {
    world.startParlex();
    XPCParlex first(logger, world.base());
    XPCParlex second(logger, world.base());
    // Both the application and its registration are in place before the two concurrent asks, so
    // each of them should get an endpoint.
    askUntilEndpoint(first);

    auto [firstTask, firstReply] = platform::test::startTask(
        platform::globalExecutor(), [&first] { return first.launchExtensionServiceIfNeeded(); });
    auto [secondTask, secondReply] = platform::test::startTask(
        platform::globalExecutor(), [&second] { return second.launchExtensionServiceIfNeeded(); });
    ASSERT_TRUE(platform::test::isReady(firstReply, safetyNet) && platform::test::isReady(secondReply, safetyNet));
    const auto a = firstReply.get();
    const auto b = secondReply.get();
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(*a == *b) << "both reach the one listener of the application";
    EXPECT_EQ(askVersion(connectThrough(*a)), standInVersion);
    EXPECT_EQ(askVersion(connectThrough(*b)), standInVersion);
    EXPECT_EQ(world.applicationProcesses().size(), 1u);
    // The two clients and the application's registration.
    const auto lines = parlexLog();
    // Three: the two clients plus the application's registration; the repeated asks of
    // askUntilEndpoint all travel over the first client's single connection.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Accepted new connection."), 3) << join(lines);
}

TEST_F(EndToEndTest, FiftyClientsMakingAThousandRequestsGetAThousandRepliesAndLeaveNoDescriptorBehind) {
    constexpr int clients = 50;
    constexpr int requests = 1000;
    const int parlex = world.startParlex();
    XPCParlex first(logger, world.base());
    askUntilEndpoint(first);
    // Counted after the first client's connection and the registration are open, so once the fifty
    // clients are gone the count should drop back to this value.
    const int before = ParlexWorld::descriptorCount(parlex);
    ASSERT_GT(before, 0);

    {
        // Held in a block so that every client is destroyed, and its connection closed, before the
        // descriptor count is checked.
        std::vector<std::unique_ptr<XPCParlex>> many;
        for (int index = 0; index < clients; ++index) {
            many.push_back(std::make_unique<XPCParlex>(logger, world.base()));
        }
        std::vector<platform::test::TaskOutcome<bool>> replies;
        for (int index = 0; index < requests; ++index) {
            // index % clients spreads the requests evenly: each of the fifty clients sends twenty.
            XPCParlex& client = *many[static_cast<std::size_t>(index % clients)];
            // Only whether an endpoint came: a thousand received descriptors are not kept.
            replies.push_back(
                platform::test::startTask(platform::globalExecutor(), [&client]() -> boost::asio::awaitable<bool> {
                    co_return (co_await client.launchExtensionServiceIfNeeded()).has_value();
                }).second);
        }
        int answered = 0;
        int withEndpoint = 0;
        for (auto& reply : replies) {
            ASSERT_TRUE(platform::test::isReady(reply, safetyNet));
            withEndpoint += reply.get() ? 1 : 0;
            ++answered;
        }
        EXPECT_EQ(answered, requests);
        EXPECT_EQ(withEndpoint, requests);
    }
    // Polled, since Parlex closes descriptors only after it notices the clients have gone.
    EXPECT_TRUE(eventually([&] { return ParlexWorld::descriptorCount(parlex) <= before; }))
        << "before: " << before << ", now: " << ParlexWorld::descriptorCount(parlex);
}

} // namespace
} // namespace parlex::endtoend
