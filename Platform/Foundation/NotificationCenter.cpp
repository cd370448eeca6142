/*
 * Forwards every operation to a NotificationObservers list held through a shared_ptr, which the
 * distributed centre can also reach through observers(); the destructor deactivates each
 * registration before the centre goes.
 */
#include "Platform/Foundation/NotificationCenter.hpp"

namespace platform {

NotificationCenter::NotificationCenter() : observers_(std::make_shared<NotificationObservers>()) {}

NotificationCenter::~NotificationCenter() {
    // Clearing each active flag stops blocks already queued on executors, which hold their own
    // copies of block and flag.
    observers_->removeAll();
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static auto* center = new NotificationCenter();
    return *center;
}

NotificationCenter::ObserverID NotificationCenter::addObserver(std::optional<std::string> name,
                                                               std::optional<Executor> queue, Block block) {
    return observers_->add(std::move(name), std::move(queue), std::move(block));
}

void NotificationCenter::removeObserver(ObserverID id) {
    observers_->remove(id);
}

void NotificationCenter::post(std::string_view name) {
    observers_->deliver(Notification{std::string(name)});
}

} // namespace platform
