#pragma once
#include "Platform/Foundation/Notification.hpp"
#include "Platform/Runtime/Executor.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The observers registered with one notification centre, and their delivery. Kept apart from the centre and shared
// with whatever delivers notifications after a post has returned (the distributed centre's socket reader, blocks
// queued on an executor), so that a delivery never outlives the list it reads. Every member may be called from any
// thread; blocks are never run under the list's lock, so a block may register, remove or post itself.
class NotificationObservers {
public:
    using ObserverID = std::uint64_t;
    using Block = std::function<void(const Notification&)>;

    ObserverID add(std::optional<std::string> name, std::optional<Executor> queue, Block block);
    void remove(ObserverID id);
    // Removes every observer; blocks already queued do not run.
    void removeAll();

    // Runs the block of every observer whose name matches (or that observes every name): an observer without a
    // queue on the calling thread, before this returns, the others as work posted to their queue. An exception that
    // escapes a block is dropped: an observer must not break the poster.
    void deliver(const Notification& notification) const;

private:
    struct Observer {
        ObserverID id;
        std::optional<std::string> name;
        std::optional<Executor> queue;
        std::shared_ptr<const Block> block;
        // Cleared on removal, so that a block queued before it does not run after it.
        std::shared_ptr<std::atomic<bool>> active;
    };

    mutable std::mutex mutex_;
    std::vector<Observer> observers_;
    ObserverID nextID_ = 1;
};

} // namespace platform
