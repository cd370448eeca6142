/*
 * Each modal run is recorded with what the alert showed, then answered from the queue of chosen
 * button indexes, oldest first, falling back to the last button.
 */
#include "Tests/Support/FakeAlertPresenter.hpp"

namespace platform {

Alert::ModalResponse FakeAlertPresenter::runModal(const Alert& alert) {
    const std::lock_guard lock(mutex_);
    shown_.push_back(ShownAlert{alert.messageText(), alert.informativeText(), alert.alertStyle(), alert.buttons()});
    // With three buttons and nothing queued, index 2 is used, giving firstButtonReturn + 2.
    std::size_t index = shown_.back().buttons.size() - 1;
    if (!choices_.empty()) {
        index = choices_.front();
        choices_.pop_front();
    }
    // Responses are consecutive from firstButtonReturn, so index 0 answers with the first button.
    return Alert::firstButtonReturn + static_cast<Alert::ModalResponse>(index);
}

void FakeAlertPresenter::chooseButton(std::size_t index) {
    const std::lock_guard lock(mutex_);
    choices_.push_back(index);
}

std::vector<FakeAlertPresenter::ShownAlert> FakeAlertPresenter::shownAlerts() const {
    const std::lock_guard lock(mutex_);
    return shown_;
}

} // namespace platform
