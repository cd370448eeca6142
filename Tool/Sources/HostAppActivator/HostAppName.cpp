/*
 * Reads the host name from an Info.plist dictionary and falls back to a built-in default when the
 * entry is missing or not text.
 */
#include "HostAppActivator/HostAppName.hpp"

namespace hostappactivator {

std::string hostAppName(const platform::PropertyListDictionary& infoDictionary) {
    const platform::PropertyListValue* value = platform::valueForKey(infoDictionary, "HOST_APP_NAME");
    if (value == nullptr || value->string() == nullptr) {
        return "Quillon for Xcode";
    }
    return *value->string();
}

} // namespace hostappactivator
