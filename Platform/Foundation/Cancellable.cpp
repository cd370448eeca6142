/*
 * Runs a subscription's stored cancel action at most once; a move hands the action over and
 * empties the source, and assignment or destruction first ends the subscription held.
 */
#include "Platform/Foundation/Cancellable.hpp"

#include <utility>

namespace platform {

Cancellable::Cancellable(Cancellable&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}

Cancellable& Cancellable::operator=(Cancellable&& other) noexcept {
    if (this != &other) {
        cancel();
        cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
}

Cancellable::~Cancellable() {
    cancel();
}

void Cancellable::cancel() noexcept {
    // Clearing cancel_ before the call means a cancel() reached again from inside the action finds
    // nothing to run.
    if (auto cancel = std::exchange(cancel_, nullptr)) {
        cancel();
    }
}

} // namespace platform
