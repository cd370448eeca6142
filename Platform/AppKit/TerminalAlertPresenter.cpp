/*
 * Shows an alert on a terminal and reads back the chosen button. When nobody can answer, or input
 * ends, the answer is the last button. Otherwise it prints the message, the informative text and
 * numbered buttons, then asks again until a line names a button by its one-based number or exact
 * title. Answers count from Alert::firstButtonReturn, so picking 3 of three buttons returns
 * firstButtonReturn + 2.
 */
#include "Platform/AppKit/TerminalAlertPresenter.hpp"

#include <charconv>
#include <iostream>
#include <string>
#include <unistd.h>

namespace platform {

namespace {

// Marks interactive_ as undecided, so runModal asks isatty of standard input at each alert instead
// of once.
constexpr int askStandardInput = -1;

// Strips spaces, tabs and carriage returns from both ends; an all-blank line becomes empty.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return std::string();
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

TerminalAlertPresenter::TerminalAlertPresenter()
    : input_(&std::cin), output_(&std::cerr), interactive_(askStandardInput) {}

TerminalAlertPresenter::TerminalAlertPresenter(std::istream& input, std::ostream& output, bool interactive)
    : input_(&input), output_(&output), interactive_(interactive ? 1 : 0) {}

Alert::ModalResponse TerminalAlertPresenter::runModal(const Alert& alert) {
    const std::vector<std::string> buttons = alert.buttons();
    const auto lastButton = Alert::firstButtonReturn + static_cast<Alert::ModalResponse>(buttons.size()) - 1;
    const bool interactive = interactive_ == askStandardInput ? ::isatty(STDIN_FILENO) == 1 : interactive_ == 1;
    if (!interactive) {
        return lastButton;
    }
    std::ostream& out = *output_;
    out << '\n' << alert.messageText() << '\n';
    if (!alert.informativeText().empty()) {
        out << alert.informativeText() << '\n';
    }
    for (std::size_t index = 0; index < buttons.size(); ++index) {
        out << "  " << index + 1 << ") " << buttons[index] << '\n';
    }
    for (;;) {
        out << "Choose 1-" << buttons.size() << ": " << std::flush;
        std::string line;
        if (!std::getline(*input_, line)) {
            out << '\n' << std::flush;
            return lastButton;
        }
        const std::string answer = trimmed(line);
        std::size_t number = 0;
        // from_chars takes no sign or letters, and the end check refuses trailing text, so "2x" is
        // not read as 2 and falls through to the title match.
        const auto [end, error] = std::from_chars(answer.data(), answer.data() + answer.size(), number);
        if (error == std::errc() && end == answer.data() + answer.size() && number >= 1 && number <= buttons.size()) {
            return Alert::firstButtonReturn + static_cast<Alert::ModalResponse>(number - 1);
        }
        for (std::size_t index = 0; index < buttons.size(); ++index) {
            // Skipping an empty answer keeps a blank line from matching a button whose title is
            // empty.
            if (!answer.empty() && answer == buttons[index]) {
                return Alert::firstButtonReturn + static_cast<Alert::ModalResponse>(index);
            }
        }
    }
}

} // namespace platform
