#pragma once

namespace platform {

// What a program hands to its Application as the delegate (NSApplicationDelegate). The Linux application sends it no
// events; it exists so that a program's delegate object is owned, like the platform's, by the application.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate();
};

} // namespace platform
