#pragma once
#include "Platform/Foundation/URL.hpp"

namespace platform {

// Hands a URL to whatever the desktop opens it with (a browser, the settings). An interface, so that tests can see
// what would have been opened; XdgURLOpener is the Linux one and shared() its process-wide instance. Implementations
// may be called from any thread.
class URLOpener {
public:
    virtual ~URLOpener();

    static URLOpener& shared();

    // True when the opener could be started; whether it then succeeds is its own affair.
    virtual bool open(const URL& url) = 0;
};

} // namespace platform
