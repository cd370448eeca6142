/*
 * Holds why opening an application failed: its code and description.
 */
#include "Platform/AppKit/WorkspaceError.hpp"

namespace platform {

WorkspaceError::WorkspaceError(Code code, std::string description)
    : code_(code), description_(std::move(description)) {}

} // namespace platform
