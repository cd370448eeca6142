#pragma once
#include <optional>
#include <string_view>

namespace logger {

// The level of a log message; its raw value is also the text a log file line shows.
enum class LogLevel { debug, info, error };

// "debug", "info" or "error".
std::string_view rawValue(LogLevel level) noexcept;
// Exactly the three raw values, case included; anything else is absent.
std::optional<LogLevel> logLevelFromRawValue(std::string_view rawValue) noexcept;

} // namespace logger
