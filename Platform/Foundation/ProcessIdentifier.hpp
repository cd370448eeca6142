#pragma once

namespace platform {

// The id of the running process (asked of the kernel each time, so it is right in a forked child too).
int processIdentifier() noexcept;

} // namespace platform
