#pragma once
#include "Logger/Logger.hpp"
#include "Platform/Runtime/Clock.hpp"
#include "Platform/XPC/Endpoint.hpp"
#include "XPCShared/XPCParlex.hpp"

#include <atomic>
#include <chrono>

namespace extensionservice {

// Registers the stand-in's endpoint with Parlex, trying again every `retryPeriod` while Parlex cannot be reached
// (it may not run yet), until Parlex has stored it. Owned by main for the whole process; start() may be called from
// any thread, and a start while a registration is under way is folded into it.
class Registration {
public:
    Registration(xpcshared::XPCParlex& parlex, platform::xpc::Endpoint endpoint, const logger::Logger& logger,
                 platform::Clock::Duration retryPeriod = std::chrono::milliseconds(100));

    void start();

private:
    xpcshared::XPCParlex& parlex_;
    platform::xpc::Endpoint endpoint_;
    const logger::Logger& logger_;
    platform::Clock::Duration retryPeriod_;
    std::atomic<bool> running_{false};
};

} // namespace extensionservice
