#pragma once
#include "Platform/Foundation/URL.hpp"

namespace hostappactivator {

// The host application's bundle for a program whose bundle is at `bundleURL`: the nearest folder above it whose name
// ends in ".app" (the URL itself never counts, even when it is an application bundle), or, when no such folder lies
// between it and the root, "Quillon.app" beside it. Works on the path alone; nothing on disk is consulted. A pure
// function; any thread may call it.
platform::URL findHostAppURL(const platform::URL& bundleURL);

} // namespace hostappactivator
