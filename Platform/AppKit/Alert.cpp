/*
 * Holds an alert's text, style and buttons and hands the whole alert to its presenter to show; the
 * presenter must outlive the alert, which keeps only a pointer.
 */
#include "Platform/AppKit/Alert.hpp"

#include "Platform/AppKit/AlertPresenter.hpp"

namespace platform {

Alert::Alert() : Alert(AlertPresenter::shared()) {}

Alert::Alert(AlertPresenter& presenter) : presenter_(&presenter) {}

void Alert::addButton(std::string title) {
    buttons_.push_back(std::move(title));
}

std::vector<std::string> Alert::buttons() const {
    return buttons_.empty() ? std::vector<std::string>{"OK"} : buttons_;
}

Alert::ModalResponse Alert::runModal() {
    return presenter_->runModal(*this);
}

} // namespace platform
