/*
 * Keeps registrations in a mutex-guarded vector; delivery copies the matching entries under the
 * lock and runs their blocks only after releasing it. Each entry's block and active flag are
 * shared_ptrs, so a copy taken by delivery or a queued task keeps them alive after the entry is
 * erased, and removal works through the flag all copies share.
 */
#include "Platform/Foundation/NotificationObservers.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace platform {

namespace {

// Swallowing here keeps one failing block from stopping delivery to the rest, and keeps an
// exception out of the executor that runs a queued block.
void runBlock(const NotificationObservers::Block& block, const Notification& notification) noexcept {
    try {
        block(notification);
    } catch (...) {
    }
}

} // namespace

NotificationObservers::ObserverID NotificationObservers::add(std::optional<std::string> name,
                                                             std::optional<Executor> queue, Block block) {
    const std::lock_guard lock(mutex_);
    // Ids grow by one per registration, so removing an id a second time finds nothing.
    const ObserverID id = nextID_++;
    observers_.push_back({id, std::move(name), std::move(queue), std::make_shared<const Block>(std::move(block)),
                          std::make_shared<std::atomic<bool>>(true)});
    return id;
}

void NotificationObservers::remove(ObserverID id) {
    const std::lock_guard lock(mutex_);
    const auto found = std::find_if(observers_.begin(), observers_.end(),
                                    [id](const Observer& observer) { return observer.id == id; });
    if (found != observers_.end()) {
        // Cleared before erasing so that a copy already taken into a delivery's `matching` list,
        // but not yet run, is skipped.
        found->active->store(false);
        observers_.erase(found);
    }
}

void NotificationObservers::removeAll() {
    const std::lock_guard lock(mutex_);
    for (const Observer& observer : observers_) {
        observer.active->store(false);
    }
    observers_.clear();
}

void NotificationObservers::deliver(const Notification& notification) const {
    std::vector<Observer> matching;
    {
        const std::lock_guard lock(mutex_);
        for (const Observer& observer : observers_) {
            if (!observer.name || *observer.name == notification.name) {
                matching.push_back(observer);
            }
        }
    }
    for (Observer& observer : matching) {
        if (!observer.queue) {
            if (observer.active->load()) {
                runBlock(*observer.block, notification);
            }
            continue;
        }
        // The notification is captured by value: the task may run after the caller's notification
        // is gone.
        boost::asio::post(*observer.queue,
                          [block = std::move(observer.block), active = std::move(observer.active), notification] {
                              if (active->load()) {
                                  runBlock(*block, notification);
                              }
                          });
    }
}

} // namespace platform
