#include "Platform/AppKit/Environment.hpp"

namespace platform {

Environment Environment::standard() {
    return Environment{Clock::system(), Workspace::shared(), ProcessTerminator::shared()};
}

} // namespace platform
