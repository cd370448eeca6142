/*
 * Builds the real Environment by binding each reference field to the shared instance of its
 * service.
 */
#include "Platform/AppKit/Environment.hpp"

#include "Platform/Foundation/DistributedNotificationCenter.hpp"

namespace platform {

Environment Environment::standard() {
    // Designated initializers must follow the struct's field order, so a new field goes here in
    // the same position.
    return Environment{
        .clock = Clock::system(),
        .workspace = Workspace::shared(),
        .terminator = ProcessTerminator::shared(),
        .standardOutput = TraceSink::standardOutput(),
        .notificationCenter = NotificationCenter::defaultCenter(),
        .distributedNotificationCenter = DistributedNotificationCenter::defaultCenter(),
        .accessibilityTrust = AccessibilityTrust::shared(),
        .machineModel = MachineModel::shared(),
    };
}

} // namespace platform
