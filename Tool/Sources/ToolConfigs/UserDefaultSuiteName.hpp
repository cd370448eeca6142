#pragma once
#include "Platform/Foundation/PropertyListValue.hpp"

#include <string>

namespace toolconfigs {

// The names of the preference suites that the product's programs share through their application group:
// TEAM_ID_PREFIX, "group.", BUNDLE_IDENTIFIER_BASE, then ".prefs" (the general suite) or ".autoApproval.prefs".
// Both entries come from the running program's Info.plist, so every program carrying the same entries opens the same
// suites; an entry that is missing or not text counts as empty text. Looked up anew at each call (the bundle's
// dictionary itself is read once per process). Whether the name can be opened is the caller's concern. Free
// functions of plain values: any thread may call them.
std::string userDefaultSuiteName();
std::string autoApprovalUserDefaultSuiteName();

// The same from a given Info.plist dictionary.
std::string userDefaultSuiteName(const platform::PropertyListDictionary& infoDictionary);
std::string autoApprovalUserDefaultSuiteName(const platform::PropertyListDictionary& infoDictionary);

} // namespace toolconfigs
