#pragma once
#include "Logger/Logger.hpp"
#include "Parlex/Sources/SharedEventHandler.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Platform/XPC/ListenerDelegate.hpp"

#include <memory>

namespace parlex {

// Parlex's listener delegate: takes in every connection that the listener lets through (the XPC layer has already
// refused peers that do not run as our user, its stand-in for "signed by the same team"), exports the Parlex
// interface on it with a new XPCService, and resumes it. It keeps no list of connections and sets no handlers on
// them. One per process, owned by the program's start-up; the listener holds it weakly and calls it on the
// listener's strand.
class ServiceDelegate final : public platform::xpc::ListenerDelegate {
public:
    // The exported objects start their tasks on `executor`.
    ServiceDelegate(std::shared_ptr<SharedEventHandler> sharedEventHandler, const logger::Logger& logger,
                    platform::Executor executor = platform::globalExecutor());

    bool shouldAcceptNewConnection(const platform::xpc::Listener& listener,
                                   const platform::xpc::Connection& newConnection) override;

private:
    std::shared_ptr<SharedEventHandler> sharedEventHandler_;
    const logger::Logger& logger_;
    const platform::Executor executor_;
};

} // namespace parlex
