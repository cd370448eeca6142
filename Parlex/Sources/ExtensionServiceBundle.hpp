#pragma once
#include "Platform/Foundation/URL.hpp"

#include <string>
#include <string_view>

namespace parlex {

// Where Parlex finds the extension service application and what it learns from it: the application sits directly
// inside the folder named by Parlex's main bundle URL, and its Info.plist carries the product's bundle identifier
// base, from which every name of the product is formed. Stateless functions; any thread may call them.
struct ExtensionServiceBundle {
    static constexpr std::string_view applicationName = "Quillon Extension.app";
    static constexpr std::string_view bundleIdentifierBaseKey = "BUNDLE_IDENTIFIER_BASE";

    // `<mainBundleURL>/Quillon Extension.app`.
    static platform::URL applicationURL(const platform::URL& mainBundleURL);

    // The application's BUNDLE_IDENTIFIER_BASE entry when it is text (the empty text included), else
    // defaultBundleIdentifierBase: no application there, an Info.plist that is missing or unreadable, no such entry,
    // or an entry of another type. Logs nothing.
    static std::string bundleIdentifierBase(const platform::URL& mainBundleURL);

    // The name of Parlex's own service: the base followed by ".Parlex".
    static std::string machServiceName(std::string_view bundleIdentifierBase);
    // The bundle identifier of the extension service application: the base followed by ".ExtensionService".
    static std::string applicationIdentifier(std::string_view bundleIdentifierBase);
};

} // namespace parlex
