/*
 * Builds the Parlex client's errors. The description is worked out each time it is asked for, and
 * for xpcServiceError it comes from the wrapped error's current localized description.
 */
#include "XPCShared/XPCParlexError.hpp"

#include "XPCShared/LocalizedDescription.hpp"

namespace xpcshared {

XPCParlexError::XPCParlexError(Case which, std::exception_ptr wrapped) : case_(which), wrapped_(std::move(wrapped)) {}

XPCParlexError XPCParlexError::xpcServiceError(std::exception_ptr error) {
    return XPCParlexError(Case::xpcServiceError, std::move(error));
}

XPCParlexError XPCParlexError::failedToCreateXPCConnection() {
    return XPCParlexError(Case::failedToCreateXPCConnection, nullptr);
}

std::optional<std::string> XPCParlexError::errorDescription() const {
    switch (case_) {
    case Case::xpcServiceError:
        return "Connection to parlex error: " + xpcshared::localizedDescription(wrapped_);
    case Case::failedToCreateXPCConnection:
        return "Failed to create XPC connection.";
    }
    // This is reached only for a case value outside the enumeration. localizedDescription then
    // gives the empty string.
    return std::nullopt;
}

std::string XPCParlexError::localizedDescription() const {
    return errorDescription().value_or("");
}

} // namespace xpcshared
