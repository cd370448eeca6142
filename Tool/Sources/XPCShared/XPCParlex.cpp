/*
 * Reaches Parlex's mach service through one XPCService wrapper made at construction. Each call
 * builds a typed body and hands it to withRemoteProxy with Route. Route supplies the wrapper's
 * current connection and turns the call's own failures into XPCParlexError::xpcServiceError. The
 * bundle identifier base comes from the main bundle's Info.plist unless one is passed in.
 */
#include "XPCShared/XPCParlex.hpp"

#include "Logger/DefaultBundleIdentifierBase.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "XPCShared/ParlexXPCServiceProtocol.hpp"
#include "XPCShared/WithRemoteProxy.hpp"
#include "XPCShared/XPCParlexError.hpp"
#include "XPCShared/XPCServiceActor.hpp"

namespace xpcshared {

using platform::xpc::Endpoint;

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
        // An entry that is present but not a string is treated like a missing one and falls
        // through to the default base.
        if (const auto* text = value->string()) {
            return *text;
        }
    }
    return logger::defaultBundleIdentifierBase;
}

void XPCParlex::setDelegate(std::weak_ptr<XPCServiceDelegate> delegate) {
    service_->setDelegate(std::move(delegate));
}

struct XPCParlex::Route {
    const XPCParlex& client;

    RemoteTarget target() const {
        // With no connection from the wrapper, the call stops here with
        // failedToCreateXPCConnection, before anything is sent. This error reaches the caller
        // unwrapped, not through failure().
        std::optional<platform::xpc::Connection> connection = client.service_->connection();
        if (!connection) {
            throw XPCParlexError::failedToCreateXPCConnection();
        }
        return {std::move(*connection), nullptr};
    }
    static std::exception_ptr failure(std::exception_ptr error) {
        return std::make_exception_ptr(XPCParlexError::xpcServiceError(std::move(error)));
    }
};

boost::asio::awaitable<std::optional<Endpoint>> XPCParlex::launchExtensionServiceIfNeeded() {
    using Method = ParlexXPCServiceProtocol::LaunchExtensionServiceIfNeeded;
    // The reply's endpoint is passed through unchanged, so an absent endpoint stays absent instead
    // of becoming an error.
    auto body =
        typedCall<Method, std::optional<Endpoint>>({}, [](std::optional<Endpoint> endpoint) { return endpoint; });
    co_return co_await withRemoteProxy<std::optional<Endpoint>>(Route{*this}, std::move(body));
}

boost::asio::awaitable<void> XPCParlex::quit() {
    auto body = typedCall<ParlexXPCServiceProtocol::Quit, void>({}, emptyReply);
    co_await withRemoteProxy<void>(Route{*this}, std::move(body));
}

boost::asio::awaitable<void> XPCParlex::updateServiceEndpoint(Endpoint endpoint) {
    // Named, not a temporary inside the co_await expression: g++ 12 destroys a capturing lambda temporary there
    // twice, which here would release the endpoint once too often.
    auto body = typedCall<ParlexXPCServiceProtocol::UpdateServiceEndpoint, void>({std::move(endpoint)}, emptyReply);
    co_await withRemoteProxy<void>(Route{*this}, std::move(body));
}

} // namespace xpcshared
