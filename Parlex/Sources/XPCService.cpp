#include "Parlex/Sources/XPCService.hpp"

#include "Platform/Runtime/Executor.hpp"
#include "Platform/Runtime/Task.hpp"
#include "XPCShared/ParlexXPCServiceProtocol.hpp"

namespace parlex {

namespace {

using Protocol = xpcshared::ParlexXPCServiceProtocol;

// A reply block made of a reply token: copyable, as the event handler's reply functions are, and silent when the
// values could not be sent (the interface fixes them, so that would be a fault of ours, not the caller's).
std::shared_ptr<platform::xpc::ReplyToken> share(platform::xpc::ReplyToken token) {
    return std::make_shared<platform::xpc::ReplyToken>(std::move(token));
}

void answer(platform::xpc::ReplyToken& token, platform::xpc::Arguments values) noexcept {
    try {
        token.reply(std::move(values));
    } catch (...) {
        // The token stays unanswered and tells the caller so when it goes.
    }
}

} // namespace

XPCService::XPCService(std::shared_ptr<SharedEventHandler> sharedEventHandler, platform::Executor executor)
    : sharedEventHandler_(std::move(sharedEventHandler)), executor_(std::move(executor)) {}

void XPCService::launchExtensionServiceIfNeeded(EventHandler::EndpointReply reply) {
    platform::Task::detached(
        executor_, [shared = sharedEventHandler_, reply = std::move(reply)]() -> boost::asio::awaitable<void> {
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
    // The connection has checked the arguments against the interface before they get here.
    if (selector == Protocol::launchExtensionServiceIfNeededSelector) {
        launchExtensionServiceIfNeeded(
            [token = share(std::move(reply))](std::optional<platform::xpc::Endpoint> endpoint) {
                answer(*token, {endpoint ? platform::xpc::Value(std::move(*endpoint)) : platform::xpc::Value()});
            });
    } else if (selector == Protocol::quitSelector) {
        quit([token = share(std::move(reply))] { answer(*token, {}); });
    } else if (selector == Protocol::updateServiceEndpointSelector) {
        updateServiceEndpoint(arguments.at(0).endpoint(), [token = share(std::move(reply))] { answer(*token, {}); });
    }
}

} // namespace parlex
