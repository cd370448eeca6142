#include "XPCShared/XPCServiceActor.hpp"

namespace xpcshared {

XPCServiceActor::TheActor& XPCServiceActor::shared() {
    // Leaked on purpose: connection handlers may still post to it while static objects are destroyed at exit.
    static TheActor* actor = new TheActor();
    return *actor;
}

} // namespace xpcshared
