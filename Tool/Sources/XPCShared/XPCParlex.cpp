#include "XPCShared/XPCParlex.hpp"

#include "Logger/DefaultBundleIdentifierBase.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "XPCShared/ParlexXPCServiceProtocol.hpp"
#include "XPCShared/WithRemoteProxy.hpp"
#include "XPCShared/XPCParlexError.hpp"
#include "XPCShared/XPCServiceActor.hpp"

namespace xpcshared {

using platform::xpc::Arguments;
using platform::xpc::Endpoint;
using platform::xpc::Proxy;

XPCParlex::XPCParlex(const logger::Logger& logger) : XPCParlex(logger, mainBundleIdentifierBase()) {}

XPCParlex::XPCParlex(const logger::Logger& logger, std::string bundleIdentifierBase,
                     platform::Executor connectionExecutor)
    : service_(XPCService::make(XPCService::Kind::machService(std::move(bundleIdentifierBase) + ".Parlex"),
                                ParlexXPCServiceProtocol::interface(), logger, std::move(connectionExecutor))),
      logger_(logger) {}

XPCParlex::~XPCParlex() = default;

std::string XPCParlex::mainBundleIdentifierBase() {
    // The module is linked into the program, so the bundle that holds its code is the main bundle.
    if (const auto* value = platform::Bundle::main().objectForInfoDictionaryKey("BUNDLE_IDENTIFIER_BASE")) {
        if (const auto* text = value->string()) {
            return *text;
        }
    }
    return logger::defaultBundleIdentifierBase;
}

void XPCParlex::setDelegate(std::weak_ptr<XPCServiceDelegate> delegate) {
    service_->setDelegate(std::move(delegate));
}

template <typename T, typename Body> boost::asio::awaitable<T> XPCParlex::withParlexProxy(Body body) {
    // Reading the connection and sending are one visit to the actor; the reply then resumes this caller directly.
    auto pending = co_await XPCServiceActor::run([this, &body]() -> std::optional<PendingRemoteCall<T>> {
        auto connection = service_->connection();
        if (!connection) {
            return std::nullopt;
        }
        return startRemoteCall<T>(*connection, body);
    });
    if (!pending) {
        throw XPCParlexError::failedToCreateXPCConnection();
    }
    try {
        co_return co_await std::move(*pending).result();
    } catch (...) {
        throw XPCParlexError::xpcServiceError(std::current_exception());
    }
}

boost::asio::awaitable<std::optional<Endpoint>> XPCParlex::launchExtensionServiceIfNeeded() {
    co_return co_await withParlexProxy<std::optional<Endpoint>>(
        [](const Proxy& proxy, AutoFinishContinuation<std::optional<Endpoint>> continuation) {
            proxy.call(ParlexXPCServiceProtocol::launchExtensionServiceIfNeededSelector, {},
                       [continuation](Arguments values) {
                           continuation.finishReturning(values[0].isAbsent() ? std::nullopt
                                                                             : std::optional(values[0].endpoint()));
                       });
        });
}

boost::asio::awaitable<void> XPCParlex::quit() {
    co_await withParlexProxy<void>([](const Proxy& proxy, AutoFinishContinuation<void> continuation) {
        proxy.call(ParlexXPCServiceProtocol::quitSelector, {},
                   [continuation](Arguments) { continuation.finishReturning(); });
    });
}

boost::asio::awaitable<void> XPCParlex::updateServiceEndpoint(Endpoint endpoint) {
    // A named lambda, not a temporary inside the co_await expression: g++ 12 destroys a capturing lambda temporary
    // there twice, which here would release the endpoint once too often.
    auto body = [endpoint = std::move(endpoint)](const Proxy& proxy, AutoFinishContinuation<void> continuation) {
        proxy.call(ParlexXPCServiceProtocol::updateServiceEndpointSelector, {endpoint},
                   [continuation](Arguments) { continuation.finishReturning(); });
    };
    co_await withParlexProxy<void>(std::move(body));
}

} // namespace xpcshared
