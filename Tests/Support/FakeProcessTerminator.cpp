/*
 * Requests to end the process are stored in call order, and each one wakes every thread waiting
 * for a given number of them.
 */
#include "Tests/Support/FakeProcessTerminator.hpp"

namespace platform {

void FakeProcessTerminator::terminate(int status) {
    const std::lock_guard lock(mutex_);
    statuses_.push_back(status);
    changed_.notify_all();
}

std::vector<int> FakeProcessTerminator::terminations() const {
    const std::lock_guard lock(mutex_);
    return statuses_;
}

bool FakeProcessTerminator::waitForTerminations(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Counts every call since construction, so asking for 1 after two calls returns true at once.
    return changed_.wait_for(lock, timeout, [&] { return statuses_.size() >= count; });
}

} // namespace platform
