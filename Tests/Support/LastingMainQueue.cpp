/*
 * Each call makes a new main queue and keeps it in a list that is never freed.
 */
#include "Tests/Support/LastingMainQueue.hpp"

#include <memory>
#include <mutex>
#include <vector>

namespace platform::test {

MainQueue& lastingMainQueue() {
    static std::mutex mutex;
    // Allocated and never deleted, so no destructor runs for these queues, even at exit.
    static auto* const kept = new std::vector<std::unique_ptr<MainQueue>>();
    const std::lock_guard lock(mutex);
    kept->push_back(std::make_unique<MainQueue>());
    return *kept->back();
}

} // namespace platform::test
