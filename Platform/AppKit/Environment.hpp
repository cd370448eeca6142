#pragma once
#include "Platform/AppKit/AccessibilityTrust.hpp"
#include "Platform/AppKit/MachineModel.hpp"
#include "Platform/AppKit/Workspace.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/ProcessTerminator.hpp"
#include "Platform/Foundation/TraceSink.hpp"
#include "Platform/Runtime/Clock.hpp"

namespace platform {

// The platform services the objects of the system reach through, handed to each where it is made so that tests can
// give it fakes. Every process-wide object is made on the standard one. It grows as more objects need more services;
// what only one object uses, and what is not a platform service (its logger, its waits, the executor it runs on),
// stays with that object. A bundle of references to services that must outlive whoever holds it; copies are cheap
// and any thread may use them.
struct Environment {
    // Wall time and sleeping.
    Clock& clock;
    Workspace& workspace;
    ProcessTerminator& terminator;
    // Where diagnostic trace lines go: standard output.
    TraceSink& standardOutput;
    // The process's own notification centre, and the one that reaches the user's other processes.
    NotificationCenter& notificationCenter;
    NotificationCenter& distributedNotificationCenter;
    // The system queries.
    AccessibilityTrust& accessibilityTrust;
    MachineModel& machineModel;

    // The real services: the system clock, the shared workspace, the process's terminator, standard output, the
    // default centres, and the system's trust query and machine model.
    static Environment standard();
};

} // namespace platform
