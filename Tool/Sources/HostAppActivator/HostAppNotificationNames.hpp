#pragma once
#include <string>

namespace hostappactivator {

// The names of the requests that ask a running host application to open one of its windows. They are formed from
// the built-in bundle identifier base, never from an Info.plist, so the host and every program of the product agree
// on them whatever their bundles say. Posted with no object and no user information. Made once; any thread may read
// them.
const std::string& openSettingsWindowRequest();
const std::string& openMCPSettingsWindowRequest();

} // namespace hostappactivator
