/*
 * Supplies the fixed text of the not-handled answer, which localizedDescription returns unchanged,
 * since errorDescription always has text.
 */
#include "XPCShared/XPCRequestNotHandledError.hpp"

namespace xpcshared {

std::optional<std::string> XPCRequestNotHandledError::errorDescription() const {
    return "The request was not handled by the XPC server.";
}

std::string XPCRequestNotHandledError::localizedDescription() const {
    return *errorDescription();
}

} // namespace xpcshared
