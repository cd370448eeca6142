/*
 * Tests the small system services. Alerts are answered on a terminal or by a fake presenter, and
 * the machine model is read from a DMI product-name file. Also covered are accessibility trust,
 * whether the URL opener could start, and the application's run loop over the main queue.
 */
#include "Platform/AppKit/AccessibilityTrust.hpp"
#include "Platform/AppKit/Alert.hpp"
#include "Platform/AppKit/Application.hpp"
#include "Platform/AppKit/DMIMachineModel.hpp"
#include "Platform/AppKit/TerminalAlertPresenter.hpp"
#include "Platform/AppKit/XdgURLOpener.hpp"

#include "Tests/Support/FakeAlertPresenter.hpp"
#include "Tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace platform {
namespace {

// Builds the same two-button warning for each presenter; the last button, "Later", is the one
// given when no valid choice is made.
Alert backgroundAlert(AlertPresenter& presenter) {
    Alert alert(presenter);
    alert.setMessageText("Background Permission Required");
    alert.setInformativeText("Needs to run in the background.");
    alert.setAlertStyle(Alert::Style::warning);
    alert.addButton("Open Settings");
    alert.addButton("Later");
    return alert;
}

// One terminal scenario: whether the presenter may prompt, the text typed, and the response it
// must produce.
struct TerminalCase {
    const char* name;
    bool interactive;
    const char* input;
    Alert::ModalResponse expected;
};

// Lets gtest name a parameter by its name in failure messages instead of dumping its bytes.
void PrintTo(const TerminalCase& test, std::ostream* out) {
    *out << test.name;
}

class TerminalAlerts : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalAlerts, AnswerWithTheChosenButtonOrTheLastOne) {
    std::istringstream input(GetParam().input);
    std::ostringstream output;
    TerminalAlertPresenter presenter(input, output, GetParam().interactive);
    EXPECT_EQ(backgroundAlert(presenter).runModal(), GetParam().expected);
    if (GetParam().interactive) {
        const std::string shown = output.str();
        EXPECT_NE(shown.find("Background Permission Required"), std::string::npos);
        EXPECT_NE(shown.find("Needs to run in the background."), std::string::npos);
        // Buttons are numbered from 1 in the order they were added.
        EXPECT_LT(shown.find("1) Open Settings"), shown.find("2) Later"));
    } else {
        // Without a terminal the answer is the last button and nothing is written.
        EXPECT_EQ(output.str(), "") << "nobody can see it";
    }
}

// Without a terminal the last button wins even with "1" waiting. Numbers may carry spaces, and a
// title picks its button. Invalid answers such as 7 or yes are asked again until a valid one
// comes, and end of input, even after an invalid answer, gives the last button.
INSTANTIATE_TEST_SUITE_P(Alert, TerminalAlerts,
                         ::testing::Values(TerminalCase{"NoTerminal", false, "1\n", Alert::secondButtonReturn},
                                           TerminalCase{"FirstByNumber", true, "1\n", Alert::firstButtonReturn},
                                           TerminalCase{"SecondByNumber", true, " 2 \n", Alert::secondButtonReturn},
                                           TerminalCase{"ByTitle", true, "Open Settings\n", Alert::firstButtonReturn},
                                           TerminalCase{"AsksAgain", true, "7\nyes\n1\n", Alert::firstButtonReturn},
                                           TerminalCase{"EndOfInput", true, "", Alert::secondButtonReturn},
                                           TerminalCase{"EndAfterNonsense", true, "0\n", Alert::secondButtonReturn}),
                         [](const auto& info) { return info.param.name; });

// An alert given no buttons gets a single OK, so the first-button response is its only answer.
TEST(Alert, WithoutButtonsShowsOK) {
    std::istringstream input("1\n");
    std::ostringstream output;
    TerminalAlertPresenter presenter(input, output, true);
    Alert alert(presenter);
    alert.setMessageText("Done");
    EXPECT_EQ(alert.buttons(), std::vector<std::string>{"OK"});
    EXPECT_EQ(alert.runModal(), Alert::firstButtonReturn);
    EXPECT_NE(output.str().find("1) OK"), std::string::npos);
}

TEST(Alert, HandsEverythingToItsPresenter) {
    FakeAlertPresenter presenter;
    // The chosen index is used once: the second run answers with the second, last button.
    presenter.chooseButton(0);
    EXPECT_EQ(backgroundAlert(presenter).runModal(), Alert::firstButtonReturn);
    EXPECT_EQ(backgroundAlert(presenter).runModal(), Alert::secondButtonReturn);
    // The fake keeps every alert it was shown, in order, with its text, style and buttons.
    const auto shown = presenter.shownAlerts();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].messageText, "Background Permission Required");
    EXPECT_EQ(shown[0].style, Alert::Style::warning);
    EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"Open Settings", "Later"}));
}

TEST(MachineModel, IsTheTrimmedDMIProductName) {
    const TemporaryDirectory folder;
    // Blanks around the name are trimmed and only the first line counts; a blank or empty file
    // gives no model, like a missing one.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"MacBookPro18,3\n", "MacBookPro18,3"},
        {"  Standard PC (Q35 + ICH9, 2009)  \nsecond line\n", "Standard PC (Q35 + ICH9, 2009)"},
        {"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [contents, expected] : cases) {
        // The temporary stream truncates the file and is flushed when it is destroyed at the end
        // of the statement, before the model is read.
        std::ofstream(folder.file("product_name"), std::ios::trunc) << contents;
        EXPECT_EQ(DMIMachineModel(folder.file("product_name")).model(), expected) << contents;
    }
    EXPECT_EQ(DMIMachineModel(folder.file("missing")).model(), std::nullopt);
}

TEST(AccessibilityTrust, EveryProcessIsTrustedOnLinux) {
    EXPECT_TRUE(AccessibilityTrust::shared().isProcessTrusted());
}

TEST(URLOpener, AnswersWhetherTheOpenerCouldStart) {
    const URL url = *URL::withString("https://example.com/");
    // `true` stands in for xdg-open: it starts, ignores the URL and ends by itself, and is reaped.
    EXPECT_TRUE(XdgURLOpener("true").open(url));
    EXPECT_FALSE(XdgURLOpener("/nonexistent/xdg-open").open(url));
    // Both a missing absolute path and a bare name found nowhere on the search path count as a
    // failed start.
    EXPECT_FALSE(XdgURLOpener("no-such-opener-anywhere").open(url));
}

TEST(Application, RunsTheMainQueueUntilStoppedAndKeepsItsDelegate) {
    MainQueue queue;
    Application application(queue);
    auto delegate = std::make_shared<ApplicationDelegate>();
    application.setDelegate(delegate);
    EXPECT_EQ(application.delegate(), delegate);

    bool ranOnQueue = false;
    // The block runs inside run() on the queue and stops the application, so run returns and the
    // join can finish; without stop the join would hang.
    queue.post([&] {
        ranOnQueue = queue.isCurrent();
        application.stop();
    });
    // run is called on another thread, and isCurrent must still be true inside the block while
    // that thread runs the queue.
    std::thread mainThread([&] { application.run(); });
    mainThread.join();
    EXPECT_TRUE(ranOnQueue);
    // shared must return the same object on every call.
    EXPECT_EQ(&Application::shared(), &Application::shared());
}

} // namespace
} // namespace platform
