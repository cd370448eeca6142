#pragma once
#include <chrono>
#include <functional>

namespace platform {

// Polls, in short steps, until the condition holds, and answers whether it did before the safety net passed. For
// waits on other threads and processes that offer no event to wait on; the net only bounds how long a failing test
// hangs, so a passing test never waits for it.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds safetyNet = std::chrono::seconds(10));

} // namespace platform
