#pragma once
#include "Platform/AppKit/AlertPresenter.hpp"
#include "Platform/AppKit/Workspace.hpp"
#include "Platform/Foundation/URL.hpp"

namespace xpcshared {

// The system settings deep link of the Login Items pane.
const platform::URL& loginItemsSettingsURL();

// Tells the user that the product needs permission to run in the background and offers to open the Login Items
// pane. Returns once the alert is answered; "Open Settings" hands the pane's link to the workspace, "Later" does
// nothing more. Runs on the caller's thread, where the platform allows a modal alert (the main one); the shared
// presenter asks on the terminal when standard input is one and answers "Later" otherwise.
void showBackgroundPermissionAlert();
// The same through the given presenter and workspace.
void showBackgroundPermissionAlert(platform::AlertPresenter& presenter, platform::Workspace& workspace);

} // namespace xpcshared
