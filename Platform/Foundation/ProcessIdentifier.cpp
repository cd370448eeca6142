/*
 * Returns getpid() converted to int, with nothing cached.
 */
#include "Platform/Foundation/ProcessIdentifier.hpp"

#include <unistd.h>

namespace platform {

int processIdentifier() noexcept {
    return static_cast<int>(::getpid());
}

} // namespace platform
