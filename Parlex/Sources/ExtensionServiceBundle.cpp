/*
 * Locates the extension service application beside Parlex and forms the product's names from a
 * bundle identifier base, read from that application's Info.plist when it holds text.
 */
#include "Parlex/Sources/ExtensionServiceBundle.hpp"

#include "Logger/DefaultBundleIdentifierBase.hpp"
#include "Platform/Foundation/Bundle.hpp"

namespace parlex {

platform::URL ExtensionServiceBundle::applicationURL(const platform::URL& mainBundleURL) {
    return mainBundleURL.appendingPathComponent(applicationName);
}

std::string ExtensionServiceBundle::bundleIdentifierBase(const platform::URL& mainBundleURL) {
    // Any failed step (no bundle, no entry, an entry that is not text) falls through to the
    // default.
    if (const auto bundle = platform::Bundle::withURL(applicationURL(mainBundleURL))) {
        if (const platform::PropertyListValue* entry = bundle->objectForInfoDictionaryKey(bundleIdentifierBaseKey)) {
            if (const std::string* text = entry->string()) {
                return *text;
            }
        }
    }
    return logger::defaultBundleIdentifierBase;
}

std::string ExtensionServiceBundle::machServiceName(std::string_view bundleIdentifierBase) {
    // For example, base "a.b" gives "a.b.Parlex".
    return std::string(bundleIdentifierBase) + ".Parlex";
}

std::string ExtensionServiceBundle::applicationIdentifier(std::string_view bundleIdentifierBase) {
    return std::string(bundleIdentifierBase) + ".ExtensionService";
}

} // namespace parlex
