/*
 * Turns each XPC call into a detached task on the given executor that fetches the process's event
 * handler and awaits the matching handler method with the caller's reply. handle() routes by
 * selector through the protocol's dispatch to one of the serve() overloads, each of which forwards
 * to the public method for the same call.
 */
#include "Parlex/Sources/XPCService.hpp"

#include "Platform/Runtime/Executor.hpp"
#include "Platform/Runtime/Task.hpp"

namespace parlex {

XPCService::XPCService(std::shared_ptr<SharedEventHandler> sharedEventHandler, platform::Executor executor)
    : sharedEventHandler_(std::move(sharedEventHandler)), executor_(std::move(executor)) {}

void XPCService::launchExtensionServiceIfNeeded(EventHandler::EndpointReply reply) {
    // The lambda captures a copy of the holder's shared pointer, not this, so the task may outlive
    // the service and its connection.
    platform::Task::detached(
        executor_, [shared = sharedEventHandler_, reply = std::move(reply)]() -> boost::asio::awaitable<void> {
            // The first call in the process makes the handler here, inside the task on the
            // executor, not on the connection's strand.
            co_await shared->get()->launchExtensionServiceIfNeeded(reply);
        });
}

void XPCService::quit(EventHandler::Reply reply) {
    platform::Task::detached(
        executor_, [shared = sharedEventHandler_, reply = std::move(reply)]() -> boost::asio::awaitable<void> {
            co_await shared->get()->quit(reply);
        });
}

void XPCService::updateServiceEndpoint(platform::xpc::Endpoint endpoint, EventHandler::Reply reply) {
    platform::Task::detached(executor_,
                             [shared = sharedEventHandler_, endpoint = std::move(endpoint),
                              reply = std::move(reply)]() -> boost::asio::awaitable<void> {
                                 co_await shared->get()->updateServiceEndpoint(endpoint, reply);
                             });
}

void XPCService::handle(std::string_view selector, platform::xpc::Arguments arguments,
                        platform::xpc::ReplyToken reply) {
    // The connection has checked the selector and the arguments against the interface before they get here.
    Protocol::Methods::dispatch(*this, selector, std::move(arguments), std::move(reply));
}

// The tag argument only picks the overload and carries no data.
void XPCService::serve(Protocol::LaunchExtensionServiceIfNeeded,
                       platform::xpc::ReplyBlock<Protocol::LaunchExtensionServiceIfNeeded> reply) {
    launchExtensionServiceIfNeeded(std::move(reply));
}

void XPCService::serve(Protocol::Quit, platform::xpc::ReplyBlock<Protocol::Quit> reply) {
    quit(std::move(reply));
}

void XPCService::serve(Protocol::UpdateServiceEndpoint, platform::xpc::Endpoint endpoint,
                       platform::xpc::ReplyBlock<Protocol::UpdateServiceEndpoint> reply) {
    updateServiceEndpoint(std::move(endpoint), std::move(reply));
}

} // namespace parlex
