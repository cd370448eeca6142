#pragma once
// The protocol of the XPC peer fixture: a store for one listener endpoint (the role Parlex plays for the extension
// service) and an echo. Shared by the fixture program and the tests that start it.
#include "Platform/XPC/Interface.hpp"

namespace xpcpeer {

inline const platform::xpc::Interface& storeInterface() {
    using platform::xpc::Kind;
    static const platform::xpc::Interface interface {
        {"storeEndpoint:withReply:", {Kind::endpoint}, {}},
            {"fetchEndpointWithReply:", {}, {platform::xpc::nullable(Kind::endpoint)}},
            {"echo:withReply:", {Kind::text}, {Kind::text}}, {"quitWithReply:", {}, {}},
    };
    return interface;
}

} // namespace xpcpeer
