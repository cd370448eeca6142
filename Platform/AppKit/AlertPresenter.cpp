/*
 * Gives the interface its out-of-line destructor and a terminal presenter made on first use and
 * never deleted.
 */
#include "Platform/AppKit/AlertPresenter.hpp"

#include "Platform/AppKit/TerminalAlertPresenter.hpp"

namespace platform {

AlertPresenter::~AlertPresenter() = default;

AlertPresenter& AlertPresenter::shared() {
    static auto* presenter = new TerminalAlertPresenter();
    return *presenter;
}

} // namespace platform
