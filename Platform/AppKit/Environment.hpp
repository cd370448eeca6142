#pragma once
#include "Platform/AppKit/Workspace.hpp"
#include "Platform/Foundation/ProcessTerminator.hpp"
#include "Platform/Runtime/Clock.hpp"

namespace platform {

// The platform services an object of the system reaches through, handed to it where it is made so that tests can
// give it fakes: the clock (wall time and sleeping), the workspace and the process terminator. It grows as more
// objects need more services. A bundle of references to services that must outlive whoever holds it; copies are
// cheap and any thread may use them.
struct Environment {
    Clock& clock;
    Workspace& workspace;
    ProcessTerminator& terminator;

    // The real services: the system clock, the shared workspace and the process's terminator.
    static Environment standard();
};

} // namespace platform
