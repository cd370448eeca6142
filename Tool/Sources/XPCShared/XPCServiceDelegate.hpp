#pragma once
#include <boost/asio/awaitable.hpp>

namespace xpcshared {

// Told by a connection wrapper (XPCService) what happened to the connection it holds. Implemented by the wrapper's
// owner, which the wrapper holds only weakly. Both operations are awaited on XPCServiceActor.
class XPCServiceDelegate {
public:
    virtual ~XPCServiceDelegate() = default;
    // The held connection was invalidated; the wrapper opens a new one at its next use.
    virtual boost::asio::awaitable<void> connectionDidInvalidate() = 0;
    // The held connection was interrupted; the wrapper keeps it.
    virtual boost::asio::awaitable<void> connectionDidInterrupt() = 0;
};

} // namespace xpcshared
