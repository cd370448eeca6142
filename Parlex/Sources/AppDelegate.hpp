#pragma once
#include "Platform/AppKit/ApplicationDelegate.hpp"

namespace parlex {

// The application's delegate. Parlex has no windows and reacts to no application event; the object exists so that
// the application has its delegate, as every program of the product does. Owned by the program's start-up.
class AppDelegate final : public platform::ApplicationDelegate {};

} // namespace parlex
