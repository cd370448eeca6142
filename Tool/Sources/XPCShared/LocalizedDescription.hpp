#pragma once
#include <exception>
#include <string>

namespace xpcshared {

// The text a user would be shown for an error held as an exception_ptr: a platform::Error's localised description,
// else what() of a standard exception, else a generic text. Never throws.
std::string localizedDescription(const std::exception_ptr& error) noexcept;

// The numeric code an error reports as an NSError: a platform::Error's code(), else 0 (a foreign exception has no
// code of its own; 0 is what a plain NSError without one carries).
long long errorCode(const std::exception_ptr& error) noexcept;

} // namespace xpcshared
