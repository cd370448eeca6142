#pragma once
#include "Parlex/Sources/EventHandler.hpp"

#include <functional>
#include <memory>
#include <mutex>

namespace parlex {

// The one event handler of a process, made by the first call that asks for it (under a thread-safe one-time
// initialisation, so concurrent first calls get the same handler) and kept until the process ends. The program
// makes one holder at start-up and hands it to the listener delegate, which hands it to every exported service
// object; tests make their own with a factory of fakes. Any thread may call it.
class SharedEventHandler {
public:
    using Factory = std::function<std::shared_ptr<EventHandler>()>;

    explicit SharedEventHandler(Factory factory) : factory_(std::move(factory)) {}
    SharedEventHandler(const SharedEventHandler&) = delete;
    SharedEventHandler& operator=(const SharedEventHandler&) = delete;

    // The handler, made now if this is the first call.
    const std::shared_ptr<EventHandler>& get();
    // Whether a call has made it already.
    bool isMade() const;

private:
    Factory factory_;
    std::once_flag once_;
    std::shared_ptr<EventHandler> handler_;
    mutable std::mutex mutex_; // guards reading handler_ from isMade() while get() may be making it
};

} // namespace parlex
