#pragma once

namespace logger {

// The product's identifier prefix when no bundle names another; the subsystem of every shared logger.
inline constexpr const char* defaultBundleIdentifierBase = "dev.brennick.QuillonForXcode";

} // namespace logger
