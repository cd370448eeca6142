// The stand-in extension service application, for running Parlex and the extension service client end to end.
//
//   QuillonExtension                        registers its endpoint with Parlex at once (retrying until Parlex is
//                                           there) and serves the extension service interface
//   QuillonExtension --register-on-signal   registers only when it receives SIGUSR1
//
// SIGUSR1 always registers the endpoint again. Prints "ready" once it serves. Runs until asked to quit (or killed).
//
// Started by Parlex it gets no arguments, so its bundle's Info.plist may set how it starts instead: StandInStart
// "exit" ends it at once (status 0), "silent" serves but never registers unless signalled.
//
// Its answers are fixed (StandInService.hpp), and a test tells it how to answer instead (Behaviour.hpp): a call
// whose editor content holds "stand-in:error", "stand-in:cancelled", "stand-in:no-data", "stand-in:bad-data",
// "stand-in:exit", "stand-in:crash" or "stand-in:hang" is answered so; a notification posted through it with such a
// name makes that the answer to every later call without a marker ("stand-in:normal" goes back).
#include "Logger/FileLoggerImplementation.hpp"
#include "Logger/Logger.hpp"
#include "Platform/AppKit/Application.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/LinuxProcessTerminator.hpp"
#include "Platform/XPC/Listener.hpp"
#include "Registration.hpp"
#include "StandInService.hpp"
#include "XPCShared/XPCParlex.hpp"

#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <functional>
#include <iostream>
#include <string_view>

namespace {

std::string infoText(std::string_view key, std::string fallback) {
    if (const auto* value = platform::Bundle::main().objectForInfoDictionaryKey(key); value && value->string()) {
        return *value->string();
    }
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    const std::string start = infoText("StandInStart", "");
    if (start == "exit") {
        return 0;
    }
    const bool registerOnSignal =
        (argc > 1 && std::string_view(argv[1]) == "--register-on-signal") || start == "silent";
    platform::LinuxProcessTerminator::shared().setFinalStep(
        [] { logger::FileLoggerImplementation::drainShared(std::chrono::seconds(1)); });
    const logger::Logger& logger = logger::Logger::extension();

    // Everything below lives until the process ends, which happens through the terminator (no destructors run).
    const auto delegate = std::make_shared<extensionservice::StandInListenerDelegate>(
        infoText("CFBundleShortVersionString", "0.0.0"), infoText("CFBundleVersion", "0"));
    const platform::xpc::Listener listener = platform::xpc::Listener::anonymous();
    listener.setDelegate(delegate);
    listener.resume();

    auto* parlex = new xpcshared::XPCParlex(logger);
    auto* registration = new extensionservice::Registration(*parlex, listener.endpoint(), logger);

    platform::Application& app = platform::Application::shared();
    boost::asio::signal_set signals(app.mainQueue().executor(), SIGUSR1);
    std::function<void()> waitForSignal = [&] {
        signals.async_wait([&](const boost::system::error_code& error, int) {
            if (!error) {
                registration->start();
                waitForSignal();
            }
        });
    };
    waitForSignal();

    logger.info("Extension service started.");
    if (!registerOnSignal) {
        registration->start();
    }
    std::cout << "ready" << std::endl;
    app.run();
    return 0;
}
