/*
 * Builds the three values of the extension service client's error, each with its case and a fixed
 * description. Only xpcServiceError keeps the error it wraps, and its text is read from that error
 * once, when the value is made, so later reads return the same text.
 */
#include "XPCShared/XPCExtensionServiceError.hpp"

#include "XPCShared/LocalizedDescription.hpp"

#include <utility>

namespace xpcshared {

XPCExtensionServiceError::XPCExtensionServiceError(Case errorCase, std::exception_ptr underlying,
                                                   std::string description)
    : case_(errorCase), underlying_(std::move(underlying)), description_(std::move(description)) {}

XPCExtensionServiceError XPCExtensionServiceError::xpcServiceError(std::exception_ptr error) {
    // For example, a wrapped error whose localized description is "Timed out" gives "Connection to
    // extension service error: Timed out".
    std::string description = "Connection to extension service error: " + xpcshared::localizedDescription(error);
    return XPCExtensionServiceError(Case::xpcServiceError, std::move(error), std::move(description));
}

XPCExtensionServiceError XPCExtensionServiceError::failedToGetServiceEndpoint() {
    return XPCExtensionServiceError(Case::failedToGetServiceEndpoint, nullptr,
                                    "Waiting for service to connect to the parlex.");
}

XPCExtensionServiceError XPCExtensionServiceError::failedToCreateXPCConnection() {
    return XPCExtensionServiceError(Case::failedToCreateXPCConnection, nullptr, "Failed to create XPC connection.");
}

} // namespace xpcshared
