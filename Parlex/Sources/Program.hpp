#pragma once
#include "Parlex/Sources/AppDelegate.hpp"
#include "Parlex/Sources/ServiceDelegate.hpp"
#include "Parlex/Sources/SharedEventHandler.hpp"
#include "Parlex/Sources/Surroundings.hpp"
#include "Platform/AppKit/Application.hpp"
#include "Platform/Foundation/URL.hpp"
#include "Platform/XPC/Listener.hpp"

#include <memory>
#include <optional>
#include <string>

namespace parlex {

// The Parlex program: a background agent with one XPC service. Start-up works out the bundle identifier base from
// the extension service application beside the program, opens the service's listener, logs "Parlex started" and
// hands the main thread to the application's main loop; from then on only XPC calls and the idle-exit timer act.
// Start-up runs on the main thread, once.
class Program {
public:
    // What start-up sets, each once and in this order, and what lives until the process ends.
    struct Objects {
        std::string bundleIdentifierBase;
        std::string machServiceName;
        std::shared_ptr<AppDelegate> appDelegate;
        std::shared_ptr<SharedEventHandler> sharedEventHandler; // makes the handler at the first call
        std::shared_ptr<ServiceDelegate> serviceDelegate;
        std::optional<platform::xpc::Listener> serviceListener;
        platform::Application* app = nullptr;
    };

    // The program: start-up with the real services, then the main loop, which nothing stops; the process ends
    // through its terminator. Reads no arguments and no environment of its own.
    static int main();
    // The same with other surroundings: a build of the program with shorter waits, for tests that run it whole.
    static int run(const Surroundings& surroundings);

    // Start-up up to the main loop, for the main bundle at `mainBundleURL`. When the listener cannot take the service
    // name (another Parlex serves it), it logs why at error level, writes it to standard error and ends the process
    // with status 1 through the terminator; a terminator that returns (a test's) makes it return nothing. The objects
    // must outlive every connection the listener accepts.
    static std::unique_ptr<Objects> start(const platform::URL& mainBundleURL, platform::Application& application,
                                          const Surroundings& surroundings);
};

} // namespace parlex
