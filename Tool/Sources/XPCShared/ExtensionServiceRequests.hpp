#pragma once
#include "XPCShared/ExtensionServiceRequestType.hpp"
#include "XPCShared/NoResponse.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace platform::json {
class Value;
class Writer;
} // namespace platform::json

namespace xpcshared {

// The typed requests that the product's programs send to the extension service. Each is a field-less record: it is
// written as {} and any well-formed JSON reads as it. Plain values, usable on any thread.
struct ExtensionServiceRequests {
    ExtensionServiceRequests() = delete;

    // Asks the extension service to show its extension manager.
    struct OpenExtensionManager : ExtensionServiceRequest<OpenExtensionManager> {
        using ResponseBody = NoResponse;
        static constexpr std::string_view endpoint = "OpenExtensionManager";

        friend constexpr bool operator==(const OpenExtensionManager&, const OpenExtensionManager&) noexcept {
            return true;
        }
        static OpenExtensionManager decode(const platform::json::Value& value);
        void encode(platform::json::Writer& writer) const;
    };

    // Asks which suggestion services the extension service offers.
    struct GetExtensionSuggestionServices : ExtensionServiceRequest<GetExtensionSuggestionServices> {
        // One suggestion service: {"bundleIdentifier":…,"name":…}, both required, other keys ignored.
        struct ServiceInfo {
            std::string bundleIdentifier;
            std::string name;

            ServiceInfo() = default;
            ServiceInfo(std::string bundleIdentifier, std::string name);

            friend bool operator==(const ServiceInfo&, const ServiceInfo&) = default;
            // Throws platform::DecodingError.
            static ServiceInfo decode(const platform::json::Value& value);
            void encode(platform::json::Writer& writer) const;
        };

        using ResponseBody = std::vector<ServiceInfo>;
        static constexpr std::string_view endpoint = "GetExtensionSuggestionServices";

        friend constexpr bool operator==(const GetExtensionSuggestionServices&,
                                         const GetExtensionSuggestionServices&) noexcept {
            return true;
        }
        static GetExtensionSuggestionServices decode(const platform::json::Value& value);
        void encode(platform::json::Writer& writer) const;
    };
};

} // namespace xpcshared
