#include "Parlex/Sources/Program.hpp"

#include "Logger/FileLoggerImplementation.hpp"
#include "Parlex/Sources/CallSites.hpp"
#include "Parlex/Sources/EventHandler.hpp"
#include "Parlex/Sources/ExtensionServiceBundle.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/LinuxProcessTerminator.hpp"
#include "Platform/Runtime/Error.hpp"

#include <chrono>
#include <exception>
#include <iostream>

namespace parlex {

namespace {

std::string describe(const std::exception& error) {
    if (const auto* platformError = dynamic_cast<const platform::Error*>(&error)) {
        return platformError->localizedDescription();
    }
    return error.what();
}

} // namespace

int Program::main() {
    return run(Surroundings::standard());
}

int Program::run(const Surroundings& surroundings) {
    // Whatever ends the process first lets the lines already logged reach the file.
    platform::LinuxProcessTerminator::shared().setFinalStep(
        [] { logger::FileLoggerImplementation::drainShared(std::chrono::seconds(1)); });
    // Never destroyed: the process ends through the terminator, which runs no destructors.
    Objects* objects =
        start(platform::Bundle::main().bundleURL(), platform::Application::shared(), surroundings).release();
    if (objects == nullptr) {
        return 1;
    }
    objects->app->run();
    return 0;
}

std::unique_ptr<Program::Objects> Program::start(const platform::URL& mainBundleURL, platform::Application& application,
                                                 const Surroundings& surroundings) {
    auto objects = std::make_unique<Objects>();
    objects->bundleIdentifierBase = ExtensionServiceBundle::bundleIdentifierBase(mainBundleURL);
    objects->machServiceName = ExtensionServiceBundle::machServiceName(objects->bundleIdentifierBase);
    objects->appDelegate = std::make_shared<AppDelegate>();
    // The handler is made at the first call, which the listener can only take after both fields it reads are set.
    const Objects* settled = objects.get();
    objects->sharedEventHandler = std::make_shared<SharedEventHandler>([settled, mainBundleURL, surroundings] {
        return EventHandler::make(settled->bundleIdentifierBase, mainBundleURL, *settled->serviceListener,
                                  surroundings);
    });
    objects->serviceDelegate =
        std::make_shared<ServiceDelegate>(objects->sharedEventHandler, surroundings.logger, surroundings.executor);
    // The connections run where the handler runs, so a request stays on one thread from its socket to its reply.
    objects->serviceListener.emplace(
        platform::xpc::Listener::machService(objects->machServiceName, surroundings.executor));
    try {
        objects->serviceListener->setDelegate(objects->serviceDelegate);
        objects->serviceListener->resume();
    } catch (const std::exception& error) {
        // Without its listener Parlex could never be reached, nor would its idle timer ever start: it would idle
        // forever. Most likely another Parlex serves the name already.
        const std::string reason = "Parlex cannot serve " + objects->machServiceName + ": " + describe(error);
        surroundings.logger.error(reason, callSite("main", "Parlex"));
        std::cerr << "parlex: " << reason << std::endl;
        surroundings.environment.terminator.terminate(1);
        return nullptr;
    }
    objects->app = &application;
    application.setDelegate(objects->appDelegate);
    surroundings.logger.info("Parlex started", callSite("main", "Parlex"));
    return objects;
}

} // namespace parlex
