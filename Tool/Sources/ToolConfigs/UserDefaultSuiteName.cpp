/*
 * Builds preference suite names from two text entries of an Info.plist dictionary, joined with
 * fixed pieces. The forms without an argument pass the main bundle's dictionary to the dictionary
 * forms, so both paths share one builder.
 */
#include "ToolConfigs/UserDefaultSuiteName.hpp"

#include "Platform/Foundation/Bundle.hpp"

#include <string_view>

namespace toolconfigs {

namespace {

std::string textEntry(const platform::PropertyListDictionary& infoDictionary, std::string_view key) {
    const platform::PropertyListValue* value = platform::valueForKey(infoDictionary, key);
    // A missing key and a non-text value both give empty text, so a name is always built. With
    // both entries missing, the general suite name is "group..prefs".
    if (value == nullptr || value->string() == nullptr) {
        return {};
    }
    return *value->string();
}

std::string infoTeamIDPrefix(const platform::PropertyListDictionary& infoDictionary) {
    return textEntry(infoDictionary, "TEAM_ID_PREFIX");
}

std::string infoBundleIdentifierBase(const platform::PropertyListDictionary& infoDictionary) {
    return textEntry(infoDictionary, "BUNDLE_IDENTIFIER_BASE");
}

// No separator is added after the prefix, so any separator there must come from the entry itself.
// For example, prefix "ABC." and base "x" with ".prefs" give "ABC.group.x.prefs".
std::string suiteName(const platform::PropertyListDictionary& infoDictionary, std::string_view ending) {
    std::string name = infoTeamIDPrefix(infoDictionary);
    name += "group.";
    name += infoBundleIdentifierBase(infoDictionary);
    name += ending;
    return name;
}

} // namespace

std::string userDefaultSuiteName() {
    return userDefaultSuiteName(platform::Bundle::main().infoDictionary());
}

std::string autoApprovalUserDefaultSuiteName() {
    return autoApprovalUserDefaultSuiteName(platform::Bundle::main().infoDictionary());
}

std::string userDefaultSuiteName(const platform::PropertyListDictionary& infoDictionary) {
    return suiteName(infoDictionary, ".prefs");
}

std::string autoApprovalUserDefaultSuiteName(const platform::PropertyListDictionary& infoDictionary) {
    return suiteName(infoDictionary, ".autoApproval.prefs");
}

} // namespace toolconfigs
