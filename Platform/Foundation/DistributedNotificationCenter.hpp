#pragma once
#include "Platform/Foundation/NotificationCenter.hpp"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The notification centre shared by the user's processes (NSDistributedNotificationCenter). A process that observes
// binds one datagram socket in a private folder, named by its process id and a random suffix; a post sends the name
// to every socket in the folder, this process's own included, so local observers hear their own posts the same way
// as everyone else. Delivery is best effort, as on the system: a post never waits for a receiver and never fails.
// A receiver whose queue is full (Linux queues 10 datagrams per socket by default) misses the notification; the socket
// of a process that has ended is removed by the next post that finds it, so nothing a dead process left behind slows
// later posts.
//
// Observers follow NotificationCenter's rules (a block registered with a queue runs there; one without runs on the
// thread that read the socket, a thread of the global pool). Notifications from one poster reach one receiver in the
// order they were posted. defaultCenter() uses defaultDirectory() and lives until the process ends; tests make
// centres on folders of their own. Every member may be called from any thread.
class DistributedNotificationCenter final : public NotificationCenter {
public:
    // Longer names are not posted.
    static constexpr std::size_t maximumNameLength = 1024;

    static DistributedNotificationCenter& defaultCenter();
    // "notifications" inside the user's runtime folder for sockets (PrivateDirectory::runtimePath()).
    static std::string defaultDirectory();

    // On the folder, made with mode 0700 when the first observer is added. A folder that exists but is not a
    // private folder of this user (see PrivateDirectory) is never used: nothing is posted there or received.
    explicit DistributedNotificationCenter(std::string directory);
    ~DistributedNotificationCenter() override;

    // Also opens this process's socket on the first call; if that fails, the observer is kept but hears nothing until
    // a later call manages to open it.
    ObserverID addObserver(std::optional<std::string> name, std::optional<Executor> queue, Block block) override;
    void post(std::string_view name) override;

    const std::string& directory() const noexcept { return directory_; }
    // The socket this centre receives on, once it has one.
    std::optional<std::string> receiverPath() const;

private:
    class Receiver;

    DistributedNotificationCenter(std::string directory, bool prepareParent);
    std::optional<std::string> usableDirectory(bool create) const;
    void startReceiver();

    const std::string directory_;
    // The default centre's folder lies in the runtime folder, which is made first when missing and must be private.
    const bool prepareParent_;
    mutable std::mutex mutex_;
    std::shared_ptr<Receiver> receiver_;
};

} // namespace platform
