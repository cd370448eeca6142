#pragma once
// The current user's home folder, found by one rule for every part of the system.
#include <string>

namespace platform {

// $HOME when it holds an absolute path, else the home folder of the user's entry in the password database, else "/"
// (what a user without one gets on login). Looks anew at each call; any thread may call it.
std::string homeDirectory();

} // namespace platform
