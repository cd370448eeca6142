/*
 * Shows a modal warning about background permission and, if the user agrees, opens the Login Items
 * settings through the workspace.
 */
#include "XPCShared/ShowBackgroundPermissionAlert.hpp"

#include "Platform/AppKit/Alert.hpp"

namespace xpcshared {

const platform::URL& loginItemsSettingsURL() {
    // The string is a literal, so the dereference only relies on it parsing. It runs once.
    static const platform::URL url =
        *platform::URL::withString("x-apple.systempreferences:com.apple.LoginItems-Settings.extension");
    return url;
}

void showBackgroundPermissionAlert() {
    // Forwards to the overload with the process-wide presenter and workspace.
    showBackgroundPermissionAlert(platform::AlertPresenter::shared(), platform::Workspace::shared());
}

void showBackgroundPermissionAlert(platform::AlertPresenter& presenter, platform::Workspace& workspace) {
    platform::Alert alert(presenter);
    alert.setMessageText("Background Permission Required");
    alert.setInformativeText("Brennick QuillonForXcode needs permission to run in the background. Without this "
                             "permission, features won't work correctly.");
    alert.setAlertStyle(platform::Alert::Style::warning);
    // The first button added is the one reported as firstButtonReturn, so "Open Settings" must
    // stay first.
    alert.addButton("Open Settings");
    alert.addButton("Later");
    if (alert.runModal() == platform::Alert::firstButtonReturn) {
        // Any other answer, including "Later", ends the call with nothing opened.
        workspace.openURL(loginItemsSettingsURL());
    }
}

} // namespace xpcshared
