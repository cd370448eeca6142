#pragma once
#include "Platform/Runtime/LocalizedDescription.hpp"

#include <exception>
#include <string>

namespace xpcshared {

using platform::localizedDescription;

// The numeric code an error reports as an NSError: a platform::Error's code(), else 0 (a foreign exception has no
// code of its own; 0 is what a plain NSError without one carries).
long long errorCode(const std::exception_ptr& error) noexcept;

} // namespace xpcshared
