#pragma once
#include "Status/ExtensionPermissionStatus.hpp"

#include <boost/asio/awaitable.hpp>

namespace status {

// Asks whoever knows (the extension service, in the product's other programs) for the extension permission. The
// Status actor awaits it on its own strand, so the operation must resume there (an actor call through
// platform::onActor does). It cannot fail: a checker that cannot find out answers unknown.
class ExtensionStatusChecker {
public:
    virtual ~ExtensionStatusChecker() = default;

    virtual boost::asio::awaitable<ExtensionPermissionStatus> getExtensionPermission() = 0;
};

} // namespace status
