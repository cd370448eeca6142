/*
 * Makes the handler once through call_once; the mutex only orders the store against isMade(), and
 * the factory runs outside it.
 */
#include "Parlex/Sources/SharedEventHandler.hpp"

namespace parlex {

const std::shared_ptr<EventHandler>& SharedEventHandler::get() {
    std::call_once(once_, [this] {
        auto handler = factory_();
        const std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    });
    return handler_;
}

bool SharedEventHandler::isMade() const {
    const std::lock_guard lock(mutex_);
    return handler_ != nullptr;
}

} // namespace parlex
