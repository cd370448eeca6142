#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class AlertPresenter;

// A modal alert (NSAlert): a message, an informative text, a style and buttons in the order they were added. It only
// describes the alert; showing it and waiting for the answer is its presenter's job (AlertPresenter::shared() unless
// another is given). Used on one thread, normally the main one.
class Alert {
public:
    using ModalResponse = std::int64_t;
    // The response of the n-th button (0-based) is firstButtonReturn + n, as on the platform.
    static constexpr ModalResponse firstButtonReturn = 1000;
    static constexpr ModalResponse secondButtonReturn = 1001;
    static constexpr ModalResponse thirdButtonReturn = 1002;

    enum class Style { warning, informational, critical };

    Alert();
    explicit Alert(AlertPresenter& presenter);

    const std::string& messageText() const { return messageText_; }
    void setMessageText(std::string text) { messageText_ = std::move(text); }
    const std::string& informativeText() const { return informativeText_; }
    void setInformativeText(std::string text) { informativeText_ = std::move(text); }
    Style alertStyle() const { return style_; }
    void setAlertStyle(Style style) { style_ = style; }

    void addButton(std::string title);
    // The titles in order; an alert given none shows one "OK" button, as on the platform.
    std::vector<std::string> buttons() const;

    // Shows the alert and blocks until it is answered.
    ModalResponse runModal();

private:
    AlertPresenter* presenter_;
    std::string messageText_;
    std::string informativeText_;
    Style style_ = Style::warning;
    std::vector<std::string> buttons_;
};

} // namespace platform
