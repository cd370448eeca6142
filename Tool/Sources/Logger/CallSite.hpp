#pragma once
#include <cstddef>
#include <source_location>
#include <string_view>

namespace logger {

// Where a log call was written: a source file, a line and a function. A parameter of this type defaulted to
// std::source_location::current() is filled in at the call site; callers that forward a location of their own
// pass one explicitly. The texts must outlive the call (literals, as source locations are).
struct CallSite {
    std::string_view file;
    std::size_t line = 0;
    std::string_view function;

    constexpr CallSite(std::string_view file, std::size_t line, std::string_view function) noexcept
        : file(file), line(line), function(function) {}
    // Implicit on purpose, so that `CallSite site = std::source_location::current()` works as a default argument.
    constexpr CallSite(const std::source_location& location) noexcept // NOLINT(google-explicit-constructor)
        : file(location.file_name()), line(location.line()), function(location.function_name()) {}
};

} // namespace logger
