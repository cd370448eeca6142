/*
 * Forms each request name on its first call by appending a fixed suffix to the built-in identifier
 * base. Function-local statics make that first initialization thread-safe and return the same
 * string afterwards.
 */
#include "HostAppActivator/HostAppNotificationNames.hpp"

#include "Logger/DefaultBundleIdentifierBase.hpp"

namespace hostappactivator {

const std::string& openSettingsWindowRequest() {
    static const std::string name = std::string(logger::defaultBundleIdentifierBase) + ".OpenSettingsWindowRequest";
    return name;
}

const std::string& openMCPSettingsWindowRequest() {
    static const std::string name = std::string(logger::defaultBundleIdentifierBase) + ".OpenMCPSettingsWindowRequest";
    return name;
}

} // namespace hostappactivator
