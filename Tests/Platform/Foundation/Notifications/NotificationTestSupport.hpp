#pragma once
// Collecting notifications as observers receive them, and waiting for them with a safety-net timeout.
#include "Platform/Foundation/Notification.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace notificationtest {

class Received {
public:
    void add(const platform::Notification& notification) {
        const std::lock_guard lock(mutex_);
        names_.push_back(notification.name);
        changed_.notify_all();
    }
    // True once `count` notifications have arrived (false after a few seconds).
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return names_.size() >= count; });
    }
    std::vector<std::string> names() const {
        const std::lock_guard lock(mutex_);
        return names_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> names_;
};

} // namespace notificationtest
