/*
 * Lets the test's thread read, under the shared state's mutex, what the detached call tasks record
 * when they end, while those calls may still be running elsewhere. Counts and failures are written
 * only by `ended`, which each task calls once its body returns or throws; the readers here only
 * copy them out. `allEnd` polls `endedCount` against `size` until they match or the safety net
 * runs out. `socketsWithUnreadData` needs no state: it walks this process's descriptors through
 * /proc.
 */
#include "Tests/Parlex/EndToEnd/Harness/PendingCalls.hpp"

#include <filesystem>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace parlex::endtoend {

std::size_t PendingCalls::size() const {
    const std::lock_guard lock(state_->mutex);
    return state_->calls.size();
}

std::size_t PendingCalls::endedCount() const {
    const std::lock_guard lock(state_->mutex);
    std::size_t count = 0;
    for (const auto& call : state_->calls) {
        // A call that ended twice still adds one here; `notEndedOnce` is where repeats show.
        count += call->ends > 0 ? 1 : 0;
    }
    return count;
}

bool PendingCalls::allEnd(std::chrono::milliseconds safetyNet) const {
    const auto deadline = std::chrono::steady_clock::now() + safetyNet;
    // Each side takes the lock on its own; ends only grow, so once they match they stay matched
    // unless another call is started.
    while (endedCount() != size()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Polling every 2 ms keeps the wait short without spinning on the mutex.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool PendingCalls::hasEnded(std::size_t index) const {
    const std::lock_guard lock(state_->mutex);
    // `at` throws std::out_of_range for an index past the calls started.
    return state_->calls.at(index)->ends > 0;
}

std::exception_ptr PendingCalls::failure(std::size_t index) const {
    const std::lock_guard lock(state_->mutex);
    return state_->calls.at(index)->failure;
}

const std::string& PendingCalls::name(std::size_t index) const {
    const std::lock_guard lock(state_->mutex);
    // The reference points into a Call held by a shared_ptr in `calls`, so it outlives the lock.
    return state_->calls.at(index)->name;
}

std::vector<std::string> PendingCalls::notEndedOnce() const {
    const std::lock_guard lock(state_->mutex);
    std::vector<std::string> names;
    for (const auto& call : state_->calls) {
        // Calls still pending show as "ended 0 times", and a call that ended twice as "name (ended
        // 2 times)".
        if (call->ends != 1) {
            names.push_back(call->name + " (ended " + std::to_string(call->ends) + " times)");
        }
    }
    return names;
}

void PendingCalls::ended(State& state, Call& call, std::exception_ptr failure) {
    const std::lock_guard lock(state.mutex);
    // Only the first ending's exception is kept; later ends just raise the count.
    if (++call.ends == 1) {
        call.failure = std::move(failure);
    }
}

int PendingCalls::socketsWithUnreadData() {
    int count = 0;
    std::error_code error;
    // If /proc/self/fd cannot be opened or read, the loop stops and the count so far (possibly 0)
    // is returned.
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error)) {
        std::error_code unreadable;
        const std::string target = std::filesystem::read_symlink(it->path(), unreadable).string();
        // Pipes, files, and links that vanished while reading are skipped.
        if (unreadable || !target.starts_with("socket:")) {
            continue;
        }
        // A descriptor that another thread closes meanwhile only makes the ioctl fail.
        int unread = 0;
        // The entry's file name is the descriptor number itself.
        if (::ioctl(std::stoi(it->path().filename().string()), SIOCOUTQ, &unread) == 0 && unread > 0) {
            ++count;
        }
    }
    return count;
}

} // namespace parlex::endtoend
