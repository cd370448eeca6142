/*
 * Defines the out-of-line virtual destructor of the running-application interface.
 */
#include "Platform/AppKit/RunningApplication.hpp"

namespace platform {

RunningApplication::~RunningApplication() = default;

} // namespace platform
