#pragma once
#include "Platform/AppKit/Alert.hpp"

namespace platform {

// Shows a modal alert to the user and waits for the answer. An interface, so that tests can answer alerts
// (FakeAlertPresenter); TerminalAlertPresenter is the Linux one and shared() its process-wide instance.
// Called on the thread that runs the alert.
class AlertPresenter {
public:
    virtual ~AlertPresenter();

    static AlertPresenter& shared();

    // The response of the chosen button (Alert::firstButtonReturn + its index).
    virtual Alert::ModalResponse runModal(const Alert& alert) = 0;
};

} // namespace platform
