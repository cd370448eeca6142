/*
 * Accepts every connection the listener offers: it exports the Parlex interface with a new
 * XPCService that shares the one event-handler holder and executor, then resumes the connection
 * and logs it.
 */
#include "Parlex/Sources/ServiceDelegate.hpp"

#include "Parlex/Sources/CallSites.hpp"
#include "Parlex/Sources/XPCService.hpp"
#include "XPCShared/ParlexXPCServiceProtocol.hpp"

namespace parlex {

ServiceDelegate::ServiceDelegate(std::shared_ptr<SharedEventHandler> sharedEventHandler, const logger::Logger& logger,
                                 platform::Executor executor)
    : sharedEventHandler_(std::move(sharedEventHandler)), logger_(logger), executor_(std::move(executor)) {}

bool ServiceDelegate::shouldAcceptNewConnection(const platform::xpc::Listener& /*listener*/,
                                                const platform::xpc::Connection& newConnection) {
    newConnection.setExportedInterface(xpcshared::ParlexXPCServiceProtocol::interface());
    // Each connection gets its own service object; they share only the holder, so the handler is
    // still made once per process.
    newConnection.setExportedObject(std::make_shared<XPCService>(sharedEventHandler_, executor_));
    newConnection.resume();
    logger_.info("Accepted new connection.", callSite("ServiceDelegate", "listener(_:shouldAcceptNewConnection:)"));
    return true;
}

} // namespace parlex
