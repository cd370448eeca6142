#pragma once
#include "Logger/Logger.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Platform/XPC/Connection.hpp"
#include "Platform/XPC/DefaultExecutor.hpp"
#include "Platform/XPC/Endpoint.hpp"
#include "Platform/XPC/Interface.hpp"
#include "XPCShared/InvalidatingConnection.hpp"
#include "XPCShared/XPCServiceDelegate.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace xpcshared {

// The client side's hold on one peer: it knows how to reach it (a named service or a listener endpoint), builds the
// connection at its first use, keeps it for later calls, notices when the layer reports it invalidated or
// interrupted, tells its delegate, and builds a new connection at the next use after an invalidation. A connection
// it lets go of is torn down with its handlers silenced.
//
// Owned through a shared_ptr by one client (XPCParlex, XPCExtensionService); the connection's handlers hold it only
// weakly. `isInvalidated()`, `setIsInvalidated()` and `connection()` run on XPCServiceActor; the delegate may be set
// and read from any thread; the rest is immutable.
class XPCService : public std::enable_shared_from_this<XPCService> {
public:
    // How the wrapper reaches its peer.
    class Kind {
    public:
        // The service registered under that name.
        static Kind machService(std::string identifier) { return Kind(std::move(identifier)); }
        // The listener of an endpoint received from another process.
        static Kind anonymous(platform::xpc::Endpoint endpoint) { return Kind(std::move(endpoint)); }

        const std::string* machServiceIdentifier() const noexcept { return std::get_if<std::string>(&value_); }
        const platform::xpc::Endpoint* anonymousEndpoint() const noexcept {
            return std::get_if<platform::xpc::Endpoint>(&value_);
        }

    private:
        explicit Kind(std::string identifier) : value_(std::move(identifier)) {}
        explicit Kind(platform::xpc::Endpoint endpoint) : value_(std::move(endpoint)) {}
        std::variant<std::string, platform::xpc::Endpoint> value_;
    };

    // Opens nothing. `logger` must outlive the wrapper. The connections it builds run their handlers and replies on
    // `connectionExecutor`.
    XPCService(Kind kind, platform::xpc::Interface interface, const logger::Logger& logger,
               platform::Executor connectionExecutor = platform::xpc::defaultExecutor());
    virtual ~XPCService();
    XPCService(const XPCService&) = delete;
    XPCService& operator=(const XPCService&) = delete;

    // The usual way to make one: the handlers need the shared owner.
    static std::shared_ptr<XPCService> make(Kind kind, platform::xpc::Interface interface, const logger::Logger& logger,
                                            platform::Executor connectionExecutor = platform::xpc::defaultExecutor());

    const Kind& kind() const noexcept { return kind_; }
    const platform::xpc::Interface& interface() const noexcept { return interface_; }
    const logger::Logger& logger() const noexcept { return logger_; }

    // Any thread. Held weakly: the wrapper never keeps its delegate alive.
    std::shared_ptr<XPCServiceDelegate> delegate() const;
    void setDelegate(std::weak_ptr<XPCServiceDelegate> delegate);

    // On XPCServiceActor.
    bool isInvalidated() const;
    void setIsInvalidated(bool invalidated);

    // On XPCServiceActor: the connection for the next call. After an invalidation was marked, the old connection is
    // torn down and a new one built; otherwise the held one is returned (built now if none is held). Present in
    // every case this system meets.
    std::optional<platform::xpc::Connection> connection();

protected:
    // Makes, configures and resumes a new connection to the peer. Only connection() calls it.
    virtual platform::xpc::Connection buildConnection();

private:
    void assertOnActor() const;

    const Kind kind_;
    const platform::xpc::Interface interface_;
    const logger::Logger& logger_;
    const platform::Executor connectionExecutor_;

    mutable std::mutex delegateMutex_;
    std::weak_ptr<XPCServiceDelegate> delegate_;

    // XPCServiceActor only.
    bool isInvalidated_ = false;
    std::unique_ptr<InvalidatingConnection> connection_;
};

} // namespace xpcshared
