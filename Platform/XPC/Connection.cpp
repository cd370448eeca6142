/*
 * A thin handle whose every member forwards to the shared ConnectionCore, which holds all the
 * state; the two factories differ only in how that core is created.
 */
#include "Platform/XPC/Connection.hpp"

#include "Platform/XPC/ConnectionCore.hpp"

namespace platform::xpc {

Connection Connection::machService(std::string serviceName, const platform::Executor& executor) {
    return Connection(ConnectionCore::toMachService(std::move(serviceName), executor));
}

Connection Connection::endpoint(const Endpoint& endpoint, const platform::Executor& executor) {
    return Connection(ConnectionCore::toEndpoint(endpoint, executor));
}

void Connection::setExportedInterface(Interface interface) const {
    core_->setExportedInterface(std::move(interface));
}

void Connection::setExportedObject(std::shared_ptr<ExportedObject> object) const {
    core_->setExportedObject(std::move(object));
}

void Connection::setRemoteObjectInterface(Interface interface) const {
    core_->setRemoteObjectInterface(std::move(interface));
}

Proxy Connection::remoteObjectProxyWithErrorHandler(ErrorHandler errorHandler) const {
    // Each call makes a new handler object held by the proxy beside the shared core, so proxies of
    // one connection can report to different handlers.
    return Proxy(core_, std::make_shared<const ErrorHandler>(std::move(errorHandler)));
}

void Connection::setInvalidationHandler(std::function<void()> handler) const {
    core_->setInvalidationHandler(std::move(handler));
}

void Connection::setInterruptionHandler(std::function<void()> handler) const {
    core_->setInterruptionHandler(std::move(handler));
}

void Connection::resume() const {
    core_->resume();
}

void Connection::invalidate() const {
    core_->invalidate();
}

// Returns what the core reports; the header gives 0 before the connection is made.
std::int32_t Connection::processIdentifier() const {
    return core_->processIdentifier();
}

std::uint32_t Connection::effectiveUserIdentifier() const {
    return core_->effectiveUserIdentifier();
}

} // namespace platform::xpc
