/*
 * Every URL passed to open is recorded, even when the answer is false, and the answer comes from
 * the latest setResult.
 */
#include "Tests/Support/FakeURLOpener.hpp"

namespace platform {

bool FakeURLOpener::open(const URL& url) {
    const std::lock_guard lock(mutex_);
    opened_.push_back(url);
    return result_;
}

void FakeURLOpener::setResult(bool result) {
    const std::lock_guard lock(mutex_);
    result_ = result;
}

std::vector<URL> FakeURLOpener::openedURLs() const {
    const std::lock_guard lock(mutex_);
    return opened_;
}

} // namespace platform
