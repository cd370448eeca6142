#pragma once
#include "Platform/Foundation/ProcessTerminator.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace platform {

// Records each request to end the process, with its status, and returns instead of ending it, so a test can see
// that (and how) the code under test would have ended the process. Thread-safe.
class FakeProcessTerminator final : public ProcessTerminator {
public:
    void terminate(int status) override;

    // The statuses of every call so far, in the order of the calls.
    std::vector<int> terminations() const;
    // Waits until at least `count` calls were made; false when `timeout` (a safety net) passed first.
    bool waitForTerminations(std::size_t count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<int> statuses_;
};

} // namespace platform
