/*
 * Delegates run and stop to its queue and guards the delegate with a mutex.
 */
#include "Platform/AppKit/Application.hpp"

namespace platform {

ApplicationDelegate::~ApplicationDelegate() = default;

Application::Application(MainQueue& queue) : queue_(&queue) {}

Application& Application::shared() {
    // Never destroyed, like the main queue it runs.
    static auto* application = new Application(MainQueue::shared());
    return *application;
}

std::shared_ptr<ApplicationDelegate> Application::delegate() const {
    // Returns a copy of the shared pointer under the lock, so the caller keeps the delegate alive
    // even if another thread replaces it.
    const std::lock_guard lock(mutex_);
    return delegate_;
}

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
    const std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void Application::run() {
    queue_->run();
}

void Application::stop() {
    queue_->stop();
}

} // namespace platform
