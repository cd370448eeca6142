/*
 * Each Listener call goes to the ListenerCore it holds, so copies of a handle share one core and
 * its state.
 */
#include "Platform/XPC/Listener.hpp"

#include "Platform/XPC/ListenerCore.hpp"

namespace platform::xpc {

Listener Listener::machService(std::string serviceName, platform::Executor executor) {
    return Listener(ListenerCore::machService(std::move(serviceName), std::move(executor)));
}

// The core of an anonymous listener makes its endpoint at once, before returning.
Listener Listener::anonymous(platform::Executor executor) {
    return Listener(ListenerCore::anonymous(std::move(executor)));
}

void Listener::setDelegate(std::weak_ptr<ListenerDelegate> delegate) const {
    core_->setDelegate(std::move(delegate));
}

Endpoint Listener::endpoint() const {
    return core_->endpoint();
}

void Listener::resume() const {
    core_->resume();
}

void Listener::invalidate() const {
    core_->invalidate();
}

} // namespace platform::xpc
