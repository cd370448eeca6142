#pragma once
#include "Platform/Foundation/Notification.hpp"
#include "Platform/Foundation/NotificationObservers.hpp"
#include "Platform/Runtime/Executor.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A notification centre (NSNotificationCenter): observers register a block for a name (or for every name) and each
// post of that name runs the blocks. This one reaches observers in the same process; DistributedNotificationCenter
// derives from it to reach the user's other processes as well.
//
// An observer registered with a queue (an executor: the main queue, a strand) has its block run on that queue later;
// posting never waits for it. An observer registered without one runs on the posting thread before post() returns.
// Registrations last until they are removed or the centre goes. defaultCenter() is the process's centre, made on
// first use and never destroyed; tests make their own. Every member may be called from any thread.
class NotificationCenter {
public:
    using ObserverID = NotificationObservers::ObserverID;
    using Block = NotificationObservers::Block;

    NotificationCenter();
    virtual ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // `name`: nothing observes every name. `queue`: nothing runs the block on the posting thread. The returned id
    // removes the registration.
    virtual ObserverID addObserver(std::optional<std::string> name, std::optional<Executor> queue, Block block);
    // A block already queued for this observer does not run once this returns (one running now finishes).
    void removeObserver(ObserverID id);
    virtual void post(std::string_view name);

protected:
    const std::shared_ptr<NotificationObservers>& observers() const noexcept { return observers_; }

private:
    std::shared_ptr<NotificationObservers> observers_;
};

} // namespace platform
