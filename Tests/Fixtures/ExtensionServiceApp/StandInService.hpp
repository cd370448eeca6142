#pragma once
#include "Platform/XPC/ExportedObject.hpp"
#include "Platform/XPC/ListenerDelegate.hpp"

#include <string>

namespace extensionservice {

// What the stand-in exports on every connection made through its endpoint: the extension service interface. It
// tells its version and build (from its Info.plist), quits on request without replying, and answers every other
// method with nothing to offer (absent values, -1 for the permission states, which reads as "unknown"). Stateless;
// one per connection, called on that connection's strand.
class StandInService : public platform::xpc::ExportedObject {
public:
    StandInService(std::string version, std::string build);
    void handle(std::string_view selector, platform::xpc::Arguments arguments, platform::xpc::ReplyToken reply) override;

private:
    std::string version_;
    std::string build_;
};

// Accepts every connection (the listener has checked the peer's user already) with a new StandInService. Owned by
// main for the whole process; called on the listener's strand.
class StandInListenerDelegate : public platform::xpc::ListenerDelegate {
public:
    StandInListenerDelegate(std::string version, std::string build);
    bool shouldAcceptNewConnection(const platform::xpc::Listener& listener,
                                   const platform::xpc::Connection& newConnection) override;

private:
    std::string version_;
    std::string build_;
};

} // namespace extensionservice
