/*
 * Supplies the fixed text of the handler-hit signal, which localizedDescription returns unchanged,
 * since errorDescription always has text.
 */
#include "XPCShared/XPCRequestHandlerHitError.hpp"

namespace xpcshared {

std::optional<std::string> XPCRequestHandlerHitError::errorDescription() const {
    return "This is not an actual error, it just indicates a request handler was hit, and no more check is needed.";
}

std::string XPCRequestHandlerHitError::localizedDescription() const {
    return *errorDescription();
}

} // namespace xpcshared
