/*
 * Encoding and decoding for the two field-less extension-service requests and for the service
 * descriptions one of them answers with. Each request writes an empty object and ignores whatever
 * JSON it is given. ServiceInfo is the only type here that carries data, and it reads and writes
 * two string keys.
 */
#include "XPCShared/ExtensionServiceRequests.hpp"

#include "Platform/Foundation/Json.hpp"

#include <utility>

namespace xpcshared {

using OpenExtensionManager = ExtensionServiceRequests::OpenExtensionManager;
using GetExtensionSuggestionServices = ExtensionServiceRequests::GetExtensionSuggestionServices;

// The input is never read, so no JSON can make this throw.
OpenExtensionManager OpenExtensionManager::decode(const platform::json::Value&) {
    return OpenExtensionManager{};
}

void OpenExtensionManager::encode(platform::json::Writer& writer) const {
    writer.beginObject().endObject();
}

// Same as OpenExtensionManager: the value is ignored.
GetExtensionSuggestionServices GetExtensionSuggestionServices::decode(const platform::json::Value&) {
    return GetExtensionSuggestionServices{};
}

void GetExtensionSuggestionServices::encode(platform::json::Writer& writer) const {
    writer.beginObject().endObject();
}

GetExtensionSuggestionServices::ServiceInfo::ServiceInfo(std::string bundleIdentifier, std::string name)
    : bundleIdentifier(std::move(bundleIdentifier)), name(std::move(name)) {}

GetExtensionSuggestionServices::ServiceInfo
GetExtensionSuggestionServices::ServiceInfo::decode(const platform::json::Value& value) {
    // Both keys are read unconditionally, so neither may be missing. No other key is ever looked
    // at.
    ServiceInfo info;
    info.bundleIdentifier = value["bundleIdentifier"].asString();
    info.name = value["name"].asString();
    return info;
}

void GetExtensionSuggestionServices::ServiceInfo::encode(platform::json::Writer& writer) const {
    writer.beginObject();
    // The key order here is the order decode expects to find nothing beyond.
    writer.key("bundleIdentifier").string(bundleIdentifier);
    writer.key("name").string(name);
    writer.endObject();
}

} // namespace xpcshared
