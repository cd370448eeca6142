#pragma once
#include "Platform/XPC/Endpoint.hpp"
#include "Platform/XPC/Interface.hpp"
#include "Platform/XPC/TypedProtocol.hpp"

#include <optional>
#include <string_view>

namespace xpcshared {

// The interface Parlex offers on its Mach service, seen the same way by Parlex (which exports it) and by its clients
// (which call it): each method once, with what it takes and what its reply block takes. Every method answers through
// its reply block only. Types without state; interface() is made once and any thread may use it.
struct ParlexXPCServiceProtocol {
    using LaunchExtensionServiceIfNeeded =
        platform::xpc::TypedMethod<"launchExtensionServiceIfNeededWithReply:", platform::xpc::Takes<>,
                                   platform::xpc::Replies<std::optional<platform::xpc::Endpoint>>>;
    using Quit = platform::xpc::TypedMethod<"quitWithReply:", platform::xpc::Takes<>, platform::xpc::Replies<>,
                                            "never answered: Parlex exits and the connection ends">;
    using UpdateServiceEndpoint =
        platform::xpc::TypedMethod<"updateServiceEndpointWithEndpoint:withReply:",
                                   platform::xpc::Takes<platform::xpc::Endpoint>, platform::xpc::Replies<>,
                                   "answered once the endpoint is stored">;

    using Methods = platform::xpc::TypedProtocol<LaunchExtensionServiceIfNeeded, Quit, UpdateServiceEndpoint>;

    // The selectors by name, for code that speaks the protocol by hand (raw frames, hostile peers).
    static constexpr std::string_view launchExtensionServiceIfNeededSelector = LaunchExtensionServiceIfNeeded::selector;
    static constexpr std::string_view quitSelector = Quit::selector;
    static constexpr std::string_view updateServiceEndpointSelector = UpdateServiceEndpoint::selector;

    static const platform::xpc::Interface& interface() { return Methods::interface(); }
};

} // namespace xpcshared
