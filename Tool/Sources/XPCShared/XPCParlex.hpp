#pragma once
#include "Logger/Logger.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Platform/XPC/DefaultExecutor.hpp"
#include "Platform/XPC/Endpoint.hpp"
#include "XPCShared/XPCService.hpp"
#include "XPCShared/XPCServiceDelegate.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

namespace xpcshared {

// The client of Parlex's service: asks it for the extension service's listener endpoint (which also makes Parlex
// start that application when it is not running), registers an endpoint, or asks Parlex to quit. It reaches the
// service named by the bundle identifier base followed by ".Parlex" through one XPCService wrapper, kept for the
// client's whole life; the connection is opened at the first call. Every call throws only XPCParlexError.
//
// Owned by its user. The calls may be made from any task, several at once; their connection work runs on
// XPCServiceActor, and each caller continues on its own executor. setDelegate may be called from any thread.
class XPCParlex {
public:
    // The base comes from the BUNDLE_IDENTIFIER_BASE entry of the running program's Info.plist; when that entry is
    // missing or not text, the product's default base is used, as Parlex itself does. Opens nothing. `logger` must
    // outlive the client.
    explicit XPCParlex(const logger::Logger& logger);
    // With the base given, for programs whose Info.plist does not carry it.
    XPCParlex(const logger::Logger& logger, std::string bundleIdentifierBase,
              platform::Executor connectionExecutor = platform::xpc::defaultExecutor());
    virtual ~XPCParlex();
    XPCParlex(const XPCParlex&) = delete;
    XPCParlex& operator=(const XPCParlex&) = delete;

    // BUNDLE_IDENTIFIER_BASE of the running program's Info.plist, or the default base.
    static std::string mainBundleIdentifierBase();

    virtual void setDelegate(std::weak_ptr<XPCServiceDelegate> delegate);

    // The endpoint Parlex holds; absent (not an error) while the extension service has not registered.
    virtual boost::asio::awaitable<std::optional<platform::xpc::Endpoint>> launchExtensionServiceIfNeeded();
    // Parlex ends without replying, so even a quit that worked throws xpcServiceError with the connection's error.
    virtual boost::asio::awaitable<void> quit();
    // Returns once Parlex has stored the endpoint.
    virtual boost::asio::awaitable<void> updateServiceEndpoint(platform::xpc::Endpoint endpoint);

    const std::shared_ptr<XPCService>& service() const noexcept { return service_; }
    const logger::Logger& logger() const noexcept { return logger_; }

private:
    // How this client's calls reach Parlex (a RemoteRoute): the wrapper's connection, none being
    // failedToCreateXPCConnection; the call's own errors wrapped in xpcServiceError.
    struct Route;

    std::shared_ptr<XPCService> service_;
    const logger::Logger& logger_;
};

} // namespace xpcshared
