#pragma once
#include "Platform/XPC/Interface.hpp"

#include <string_view>

namespace xpcshared {

// The interface Parlex offers on its Mach service, seen the same way by Parlex (which exports it) and by its clients
// (which call it). Every method answers through its reply block only:
//   launchExtensionServiceIfNeededWithReply:      () -> (endpoint or absent)
//   quitWithReply:                                () -> ()          never answered; Parlex exits
//   updateServiceEndpointWithEndpoint:withReply:  (endpoint) -> ()  answered once the endpoint is stored
// Immutable and shared; any thread may use it.
struct ParlexXPCServiceProtocol {
    static constexpr std::string_view launchExtensionServiceIfNeededSelector =
        "launchExtensionServiceIfNeededWithReply:";
    static constexpr std::string_view quitSelector = "quitWithReply:";
    static constexpr std::string_view updateServiceEndpointSelector = "updateServiceEndpointWithEndpoint:withReply:";

    static const platform::xpc::Interface& interface();
};

} // namespace xpcshared
