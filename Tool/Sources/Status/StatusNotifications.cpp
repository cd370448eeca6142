/*
 * Builds each notification name once, on the first call, from the bundle identifier base plus a
 * fixed suffix, and hands out a reference to that single string.
 */
#include "Status/StatusNotifications.hpp"

#include "Logger/DefaultBundleIdentifierBase.hpp"

namespace status {

const std::string& serviceStatusDidChange() {
    static const std::string name = std::string(logger::defaultBundleIdentifierBase) + ".serviceStatusDidChange";
    return name;
}

const std::string& authStatusDidChange() {
    static const std::string name = std::string(logger::defaultBundleIdentifierBase) + ".authStatusDidChange";
    return name;
}

} // namespace status
