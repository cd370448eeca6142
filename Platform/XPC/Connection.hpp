#pragma once
#include "Platform/Runtime/Executor.hpp"
#include "Platform/XPC/DefaultExecutor.hpp"
#include "Platform/XPC/Endpoint.hpp"
#include "Platform/XPC/ExportedObject.hpp"
#include "Platform/XPC/Interface.hpp"
#include "Platform/XPC/Proxy.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::xpc {

class ConnectionCore;

// NSXPCConnection: a connection to a named service, to a listener through its endpoint, or one that a listener
// accepted. It carries calls of the remote object interface through proxies, and calls of the exported interface to
// the exported object; it reports the peer going away as interrupted (a named service, which the next message
// reaches again) or invalidated (for good), with the codes and handler rules of XPC. A connection connects at its
// first message after resume(), never when it is made.
//
// A handle: copies refer to the same connection. Every member may be called from any thread; handler setters apply
// to every event dispatched after they return. Handlers, replies and the calls into the exported object run on the
// connection's own strand, in the order the messages arrived. A resumed connection that holds a socket stays alive
// until it is invalidated or its peer goes, whether or not a handle is kept.
class Connection {
public:
    // To the service of that name (its socket in the service folder). A name that cannot be reached invalidates
    // the connection at its first message.
    static Connection machService(std::string serviceName, const platform::Executor& executor = defaultExecutor());
    // To the listener of the endpoint.
    static Connection endpoint(const Endpoint& endpoint, const platform::Executor& executor = defaultExecutor());

    void setExportedInterface(Interface interface) const;
    void setExportedObject(std::shared_ptr<ExportedObject> object) const;
    void setRemoteObjectInterface(Interface interface) const;
    // A proxy whose calls report connection errors to `errorHandler` (on the connection's strand).
    Proxy remoteObjectProxyWithErrorHandler(ErrorHandler errorHandler) const;

    // Runs once, last, when the connection is invalidated: by invalidate(), by a peer that cannot be reached or is
    // gone for good, or by a message that breaks the protocol. Every waiting call has failed before it runs.
    void setInvalidationHandler(std::function<void()> handler) const;
    // Runs when the peer of a named service goes away, after every waiting call has failed.
    void setInterruptionHandler(std::function<void()> handler) const;

    void resume() const;
    void invalidate() const;

    // The peer's process and effective user, known once connected (0 and (uint32_t)-1 before).
    std::int32_t processIdentifier() const;
    std::uint32_t effectiveUserIdentifier() const;

    friend bool operator==(const Connection& a, const Connection& b) noexcept { return a.core_ == b.core_; }

private:
    friend class ListenerCore;
    explicit Connection(std::shared_ptr<ConnectionCore> core) noexcept : core_(std::move(core)) {}

    std::shared_ptr<ConnectionCore> core_;
};

} // namespace platform::xpc
