#pragma once
#include "Platform/AppKit/AlertPresenter.hpp"

#include <iosfwd>

namespace platform {

// Alerts without a window system: when standard input is a terminal the alert is printed (to standard error, which
// stays on the terminal when standard output is redirected) and the user picks a button by its number or title;
// otherwise nobody can answer, and the alert answers with its last button, the one that declines. The end of input
// also counts as the last button. One alert at a time, on the caller's thread.
class TerminalAlertPresenter final : public AlertPresenter {
public:
    // Standard input and standard error; interactive when standard input is a terminal.
    TerminalAlertPresenter();
    // For tests: the given streams, interactive or not as told.
    TerminalAlertPresenter(std::istream& input, std::ostream& output, bool interactive);

    Alert::ModalResponse runModal(const Alert& alert) override;

private:
    std::istream* input_;
    std::ostream* output_;
    // Unset: asked of standard input at each alert.
    int interactive_;
};

} // namespace platform
