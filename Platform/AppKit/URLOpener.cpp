#include "Platform/AppKit/URLOpener.hpp"

#include "Platform/AppKit/XdgURLOpener.hpp"

namespace platform {

URLOpener::~URLOpener() = default;

URLOpener& URLOpener::shared() {
    // Never destroyed: it may be used while static objects are torn down at exit.
    static auto* opener = new XdgURLOpener();
    return *opener;
}

} // namespace platform
