/*
 * Polls the condition every 2 milliseconds until it holds or the safety net passes; a condition
 * already true answers at once without sleeping.
 */
#include "Tests/Support/Eventually.hpp"

#include <thread>

namespace platform {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds safetyNet) {
    const auto deadline = std::chrono::steady_clock::now() + safetyNet;
    while (!condition()) {
        // The condition is checked before the deadline on each pass, so a condition that turns
        // true just as the net runs out still counts.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace platform
