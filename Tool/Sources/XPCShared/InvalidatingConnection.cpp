/*
 * Tears down the owned connection after replacing both handlers with no-ops, so the invalidation
 * reports nothing to earlier observers.
 */
#include "XPCShared/InvalidatingConnection.hpp"

namespace xpcshared {

InvalidatingConnection::~InvalidatingConnection() {
    connection_.setInvalidationHandler([] {});
    connection_.setInterruptionHandler([] {});
    connection_.invalidate();
}

} // namespace xpcshared
