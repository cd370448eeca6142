#pragma once
#include <exception>
#include <string>

namespace platform {

// The text a user would be shown for an error held as an exception_ptr: a platform::Error's localised description,
// else what() of a standard exception, else the system's generic text; empty for no error. Never throws.
std::string localizedDescription(const std::exception_ptr& error) noexcept;

} // namespace platform
