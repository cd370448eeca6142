#pragma once
#include "Platform/AppKit/AlertPresenter.hpp"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Answers alerts as the test queued (by button index), the last button when nothing is queued, and records what each
// alert showed. Thread-safe.
class FakeAlertPresenter final : public AlertPresenter {
public:
    struct ShownAlert {
        std::string messageText;
        std::string informativeText;
        Alert::Style style = Alert::Style::warning;
        std::vector<std::string> buttons;
    };

    Alert::ModalResponse runModal(const Alert& alert) override;

    // The next alert is answered with the button of this index (0 for the first).
    void chooseButton(std::size_t index);
    std::vector<ShownAlert> shownAlerts() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::size_t> choices_;
    std::vector<ShownAlert> shown_;
};

} // namespace platform
