/*
 * Describes Parlex's three methods for the XPC layer, built once on first use.
 */
#include "XPCShared/ParlexXPCServiceProtocol.hpp"

namespace xpcshared {

const platform::xpc::Interface& ParlexXPCServiceProtocol::interface() {
    using platform::xpc::Kind;
    // A function-local static is initialised once even under concurrent first calls. Each entry
    // gives a selector, its argument kinds and its reply kinds: launch replies with an endpoint or
    // null, quit has no arguments and no reply values, and update takes an endpoint.
    static const platform::xpc::Interface described{
        {std::string(launchExtensionServiceIfNeededSelector), {}, {platform::xpc::nullable(Kind::endpoint)}},
        {std::string(quitSelector), {}, {}},
        {std::string(updateServiceEndpointSelector), {Kind::endpoint}, {}},
    };
    return described;
}

} // namespace xpcshared
