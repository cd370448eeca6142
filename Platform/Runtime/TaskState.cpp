#include "Platform/Runtime/TaskState.hpp"

#include <algorithm>
#include <utility>

namespace platform {

TaskState::Registration::Registration(Registration&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

TaskState::Registration& TaskState::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        if (state_) {
            state_->withdraw(id_);
        }
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

TaskState::Registration::~Registration() {
    if (state_) {
        state_->withdraw(id_);
    }
}

void TaskState::cancel() {
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    std::vector<std::pair<std::uint64_t, std::function<void()>>> wakeUps;
    {
        std::lock_guard lock(mutex_);
        wakeUps.swap(wakeUps_);
    }
    // Outside the lock: a wake-up may lead (through a post) to code that registers or withdraws on this state.
    for (auto& entry : wakeUps) {
        entry.second();
    }
}

TaskState::Registration TaskState::onCancel(const std::shared_ptr<TaskState>& state, std::function<void()> wakeUp) {
    {
        std::lock_guard lock(state->mutex_);
        // cancel() sets the flag before it takes the lock to drain, so a wake-up added here while the flag is still
        // clear is always drained by it.
        if (!state->isCancelled()) {
            const auto id = state->nextId_++;
            state->wakeUps_.emplace_back(id, std::move(wakeUp));
            return Registration(state, id);
        }
    }
    wakeUp();
    return {};
}

void TaskState::withdraw(std::uint64_t id) noexcept {
    std::function<void()> removed; // destroyed outside the lock: it may own the last reference to a wait
    std::lock_guard lock(mutex_);
    auto it = std::find_if(wakeUps_.begin(), wakeUps_.end(), [id](const auto& entry) { return entry.first == id; });
    if (it != wakeUps_.end()) {
        removed = std::move(it->second);
        wakeUps_.erase(it);
    }
}

} // namespace platform
