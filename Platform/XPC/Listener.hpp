#pragma once
#include "Platform/Runtime/Executor.hpp"
#include "Platform/XPC/DefaultExecutor.hpp"
#include "Platform/XPC/Endpoint.hpp"
#include "Platform/XPC/ListenerDelegate.hpp"

#include <memory>
#include <string>

namespace platform::xpc {

class ListenerCore;

// NSXPCListener: takes connections for a named service (a socket in the service folder, the name owned through a
// lock file, or the socket systemd passed for it) or anonymously (reachable only through its endpoint), checks that
// each peer runs as our user, and hands each connection to its delegate.
//
// A handle: copies refer to the same listener; every member may be called from any thread. A resumed listener stays
// alive until it is invalidated. Invalidating it stops new connections; those already accepted go on.
class Listener {
public:
    // Accepted connections run on strands of `executor`.
    static Listener machService(std::string serviceName, platform::Executor executor = defaultExecutor());
    static Listener anonymous(platform::Executor executor = defaultExecutor());

    // Without a delegate (or once it is gone) every connection is refused.
    void setDelegate(std::weak_ptr<ListenerDelegate> delegate) const;
    // The endpoint through which other processes connect to this listener.
    Endpoint endpoint() const;

    // Starts taking connections. For a named service this is where the name is taken: it throws XPCError with
    // code serviceNameInUse when another live process holds the name, invalidServiceName for a name that cannot be
    // a socket path, unsafeServiceDirectory for a folder that is not ours alone, and systemFailure otherwise; the
    // listener then stays suspended and holds nothing. A stale socket left by a process that is gone is replaced.
    void resume() const;
    // Stops taking connections and gives the name up (its socket is removed first). Synchronous: once it returns,
    // nothing new is accepted.
    void invalidate() const;

    friend bool operator==(const Listener& a, const Listener& b) noexcept { return a.core_ == b.core_; }

private:
    friend class ListenerCore;
    explicit Listener(std::shared_ptr<ListenerCore> core) noexcept : core_(std::move(core)) {}
    std::shared_ptr<ListenerCore> core_;
};

} // namespace platform::xpc
