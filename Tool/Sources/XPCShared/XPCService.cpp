/*
 * Builds and caches the client's connection to its peer, and turns the connection's invalidation
 * and interruption events into actor-side state and delegate calls. The handlers set up in
 * buildConnection() hold the wrapper weakly and move to XPCServiceActor's strand before they touch
 * isInvalidated_ or the delegate, so an event that arrives after the wrapper is gone does nothing.
 */
#include "XPCShared/XPCService.hpp"

#include "Platform/Runtime/Task.hpp"
#include "XPCShared/XPCServiceActor.hpp"

#include <cassert>

namespace xpcshared {

XPCService::XPCService(Kind kind, platform::xpc::Interface interface, const logger::Logger& logger,
                       platform::Executor connectionExecutor)
    : kind_(std::move(kind)), interface_(std::move(interface)), logger_(logger),
      connectionExecutor_(std::move(connectionExecutor)) {}

XPCService::~XPCService() = default;

// Going through make_shared matters: weak_from_this() is empty for an object no shared_ptr owns,
// so the handlers of a wrapper built any other way would never reach it.
std::shared_ptr<XPCService> XPCService::make(Kind kind, platform::xpc::Interface interface,
                                             const logger::Logger& logger, platform::Executor connectionExecutor) {
    return std::make_shared<XPCService>(std::move(kind), std::move(interface), logger, std::move(connectionExecutor));
}

std::shared_ptr<XPCServiceDelegate> XPCService::delegate() const {
    std::lock_guard lock(delegateMutex_);
    // Null once the delegate has been destroyed; callers must check before use.
    return delegate_.lock();
}

void XPCService::setDelegate(std::weak_ptr<XPCServiceDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

void XPCService::assertOnActor() const {
    // Only checked when assertions are compiled in; release builds rely on callers keeping to the
    // actor.
    assert(XPCServiceActor::shared().isCurrent());
}

bool XPCService::isInvalidated() const {
    assertOnActor();
    return isInvalidated_;
}

void XPCService::setIsInvalidated(bool invalidated) {
    assertOnActor();
    isInvalidated_ = invalidated;
}

std::optional<platform::xpc::Connection> XPCService::connection() {
    assertOnActor();
    // Example: the invalidation handler sets the flag. The next call clears it, drops the old
    // wrapper and builds afresh, so later calls reuse the new connection until the next
    // invalidation.
    if (isInvalidated_) {
        isInvalidated_ = false;
        connection_.reset();
    }
    if (!connection_) {
        connection_ = std::make_unique<InvalidatingConnection>(buildConnection());
    }
    return connection_->connection();
}

platform::xpc::Connection XPCService::buildConnection() {
    // Kind always holds exactly one alternative, so when there is no service name the endpoint
    // pointer is non-null.
    const platform::xpc::Connection connection =
        kind_.machServiceIdentifier()
            ? platform::xpc::Connection::machService(*kind_.machServiceIdentifier(), connectionExecutor_)
            : platform::xpc::Connection::endpoint(*kind_.anonymousEndpoint(), connectionExecutor_);
    connection.setRemoteObjectInterface(interface_);

    // The handlers run on the connection's strand; they only post to the actor, which owns the wrapper's state.
    connection.setInvalidationHandler([weak = weak_from_this()] {
        platform::Task::detached(XPCServiceActor::shared().strand(), [weak]() -> boost::asio::awaitable<void> {
            std::shared_ptr<XPCServiceDelegate> delegate;
            if (auto service = weak.lock()) {
                // Written on the actor strand, the only place isInvalidated_ may change. The
                // service pointer goes out of scope before the await, so delegate work never keeps
                // the wrapper alive.
                service->isInvalidated_ = true;
                delegate = service->delegate();
            }
            if (delegate) {
                co_await delegate->connectionDidInvalidate();
            }
        });
    });
    connection.setInterruptionHandler([weak = weak_from_this()] {
        auto service = weak.lock();
        if (!service) {
            return;
        }
        service->logger_.info("XPCService interrupted", logger::CallSite("XPCService", __LINE__, "buildConnection()"));
        // Released before posting, so the wrapper is not kept alive across the hop. Interruption
        // leaves isInvalidated_ alone, and connection() keeps the held connection.
        service.reset();
        platform::Task::detached(XPCServiceActor::shared().strand(), [weak]() -> boost::asio::awaitable<void> {
            std::shared_ptr<XPCServiceDelegate> delegate;
            if (auto service = weak.lock()) {
                delegate = service->delegate();
            }
            if (delegate) {
                co_await delegate->connectionDidInterrupt();
            }
        });
    });
    // Resumed only after the interface and both handlers are set, so the connection starts fully
    // configured.
    connection.resume();
    return connection;
}

} // namespace xpcshared
