/*
 * Checks showBackgroundPermissionAlert through two presenters: a fake that records the alert and
 * returns a preset button, and a terminal presenter that reads the answer from a string stream. In
 * both, the outcome is read from a fake workspace's list of opened URLs; only choosing the first
 * button should open the login items settings pane. Every case builds its own presenter and
 * workspace, so no state carries from one case to the next.
 */
#include "XPCShared/ShowBackgroundPermissionAlert.hpp"

#include "Platform/AppKit/TerminalAlertPresenter.hpp"
#include "Tests/Support/FakeAlertPresenter.hpp"
#include "Tests/Support/FakeWorkspace.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using platform::FakeAlertPresenter;
using platform::FakeWorkspace;

// Button order matters: index 0 is "Open Settings", the only choice that opens a URL.
TEST(BackgroundPermissionAlertTest, ShowsTheWarningWithItsTwoButtonsInOrder) {
    FakeAlertPresenter presenter;
    FakeWorkspace workspace;
    xpcshared::showBackgroundPermissionAlert(presenter, workspace);
    const auto shown = presenter.shownAlerts();
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0].messageText, "Background Permission Required");
    EXPECT_EQ(shown[0].informativeText, "Brennick QuillonForXcode needs permission to run in the background. Without "
                                        "this permission, features won't work correctly.");
    EXPECT_EQ(shown[0].style, platform::Alert::Style::warning);
    EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"Open Settings", "Later"}));
}

// Each case names a button index, or none for a dismissed alert, and the number of URLs expected
// to be opened.
TEST(BackgroundPermissionAlertTest, OnlyOpenSettingsOpensTheLoginItemsPaneOnce) {
    struct Case {
        const char* what;
        std::optional<std::size_t> button;
        std::size_t opened;
    };
    for (const Case& c : {Case{"Open Settings", 0, 1}, Case{"Later", 1, 0}, Case{"dismissed", std::nullopt, 0}}) {
        SCOPED_TRACE(c.what);
        FakeAlertPresenter presenter;
        FakeWorkspace workspace;
        if (c.button) {
            // The dismissed case chooses no button and expects nothing opened.
            presenter.chooseButton(*c.button);
        }
        xpcshared::showBackgroundPermissionAlert(presenter, workspace);
        const auto opened = workspace.openedURLs();
        ASSERT_EQ(opened.size(), c.opened);
        if (c.opened == 1) {
            EXPECT_EQ(opened[0], xpcshared::loginItemsSettingsURL());
        }
    }
    // The URL compared above is checked here against its exact text.
    EXPECT_EQ(xpcshared::loginItemsSettingsURL().absoluteString(),
              "x-apple.systempreferences:com.apple.LoginItems-Settings.extension");
}

// "1" picks the first button by its number and "Later" by its title; empty input ends the prompt,
// and a presenter that is not interactive opens nothing even with "1" waiting.
TEST(BackgroundPermissionAlertTest, OnATerminalTheUserChoosesAndWithoutOneTheAnswerIsLater) {
    struct Case {
        const char* what;
        std::string input;
        bool interactive;
        std::size_t opened;
    };
    for (const Case& c : {Case{"first button by number", "1\n", true, 1}, Case{"by title", "Later\n", true, 0},
                          Case{"end of input", "", true, 0}, Case{"no terminal", "1\n", false, 0}}) {
        SCOPED_TRACE(c.what);
        std::istringstream input(c.input);
        std::ostringstream output;
        platform::TerminalAlertPresenter presenter(input, output, c.interactive);
        FakeWorkspace workspace;
        xpcshared::showBackgroundPermissionAlert(presenter, workspace);
        EXPECT_EQ(workspace.openedURLs().size(), c.opened);
        // Only an interactive presenter is expected to print the alert's title.
        if (c.interactive) {
            EXPECT_NE(output.str().find("Background Permission Required"), std::string::npos);
        }
    }
}

} // namespace
