#pragma once
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace logger {

// Receives every error-level message of every Logger, for a hosting program that reports errors elsewhere.
// Called on the thread that logged, from many threads at once, and waited for; its own failures stay its own
// (anything it throws is swallowed by the Logger).
class TelemetryLoggerProvider {
public:
    virtual ~TelemetryLoggerProvider() = default;

    virtual void reportError(std::string_view message, std::string_view category, std::string_view file,
                             std::size_t line, std::string_view function,
                             const std::vector<std::string>& callStackSymbols) = 0;
    // `error` is the value the caller logged, not its description.
    virtual void reportError(const std::exception& error, std::string_view category, std::string_view file,
                             std::size_t line, std::string_view function,
                             const std::vector<std::string>& callStackSymbols) = 0;
};

} // namespace logger
