// parlex-demo-client: the road of one request, told step by step. With parlex running (and its HOME and
// XDG_RUNTIME_DIR in the environment), it asks the extension service for its version through the extension service
// client, which asks Parlex for the endpoint until the extension service has registered; then it asks Parlex to
// quit, asks the extension service again through the connection it holds, and finally asks the extension service
// to quit. Exit status 0 when every step went as expected.
#include "Logger/FileLoggerImplementation.hpp"
#include "Logger/Logger.hpp"
#include "Platform/Foundation/LinuxProcessTerminator.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Platform/Runtime/Sleep.hpp"
#include "Platform/Runtime/Task.hpp"
#include "XPCShared/XPCExtensionService.hpp"
#include "XPCShared/XPCExtensionServiceError.hpp"
#include "XPCShared/XPCParlex.hpp"
#include "XPCShared/XPCParlexError.hpp"

#include <chrono>
#include <future>
#include <iostream>

namespace {

using namespace std::chrono_literals;
using xpcshared::XPCExtensionService;
using xpcshared::XPCExtensionServiceError;
using xpcshared::XPCParlexError;

constexpr int attempts = 100;
constexpr auto pause = 100ms;

void say(const std::string& line) { std::cout << line << std::endl; }

boost::asio::awaitable<int> walk() {
    const logger::Logger& logger = logger::Logger::client();
    auto bridge = std::make_shared<xpcshared::XPCParlex>(logger);
    auto extensionService = XPCExtensionService::make(logger, bridge);

    say("1. Asking the extension service for its version; the client first asks Parlex for the endpoint.");
    std::optional<XPCExtensionService::Version> version;
    for (int attempt = 1; attempt <= attempts && !version; ++attempt) {
        try {
            version = co_await extensionService->getXPCServiceVersion();
        } catch (const XPCExtensionServiceError& error) {
            if (error.errorCase() != XPCExtensionServiceError::Case::failedToGetServiceEndpoint) {
                say("   failed: " + error.localizedDescription());
                co_return 1;
            }
            say("   attempt " + std::to_string(attempt) + ": " + error.localizedDescription());
        } catch (const XPCParlexError& error) {
            say("   Parlex cannot be reached: " + error.localizedDescription());
            co_return 1;
        }
        if (!version) {
            co_await platform::sleep(pause);
        }
    }
    if (!version) {
        say("   the extension service never registered");
        co_return 1;
    }
    say("2. The extension service answered through the endpoint Parlex handed out: version " + version->version +
        ", build " + version->build + ".");

    say("3. Asking Parlex to quit; it ends without replying.");
    try {
        co_await bridge->quit();
        say("   unexpected: Parlex replied");
    } catch (const XPCParlexError& error) {
        say("   " + error.localizedDescription());
    }

    say("4. Asking the extension service again, over the connection already held.");
    try {
        const auto again = co_await extensionService->getXPCServiceVersion();
        say("   it still answers without Parlex: version " + again.version + ", build " + again.build + ".");
    } catch (const std::exception& error) {
        say(std::string("   failed: ") + error.what());
        co_return 1;
    }

    say("5. Asking the extension service to quit.");
    try {
        co_await extensionService->quitService();
        say("   unexpected: the extension service replied");
    } catch (const XPCExtensionServiceError& error) {
        say("   " + error.localizedDescription());
    }
    co_return 0;
}

} // namespace

int main() {
    platform::LinuxProcessTerminator::shared().setFinalStep(
        [] { logger::FileLoggerImplementation::drainShared(std::chrono::seconds(1)); });
    std::promise<int> outcome;
    auto future = outcome.get_future();
    platform::Task::detached(platform::globalExecutor(), [&outcome]() -> boost::asio::awaitable<void> {
        try {
            outcome.set_value(co_await walk());
        } catch (const std::exception& error) {
            say(std::string("unexpected failure: ") + error.what());
            outcome.set_value(1);
        }
    });
    // Ends through the terminator, so the lines logged on the way reach the file and no connection is torn down
    // under a running handler.
    platform::LinuxProcessTerminator::shared().terminate(future.get());
}
