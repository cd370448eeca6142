#pragma once
#include <string>

namespace status {

// The names under which every accepted status change is broadcast, formed from the built-in bundle identifier base
// (never from an Info.plist), so every program of the product agrees on them. Made once; any thread may read them.
const std::string& serviceStatusDidChange();
const std::string& authStatusDidChange();

} // namespace status
