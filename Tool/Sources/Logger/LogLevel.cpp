/*
 * Converts log levels to their text and back.
 */
#include "Logger/LogLevel.hpp"

namespace logger {

std::string_view rawValue(LogLevel level) noexcept {
    switch (level) {
    case LogLevel::debug:
        return "debug";
    case LogLevel::info:
        return "info";
    case LogLevel::error:
        return "error";
    }
    // Reached only for a value outside the three enumerators, which then reads as "info".
    return "info";
}

std::optional<LogLevel> logLevelFromRawValue(std::string_view rawValue) noexcept {
    // The lookup reuses rawValue, so the two directions cannot disagree.
    for (const LogLevel level : {LogLevel::debug, LogLevel::info, LogLevel::error}) {
        if (logger::rawValue(level) == rawValue) {
            return level;
        }
    }
    return std::nullopt;
}

} // namespace logger
