#pragma once
#include "Logger/CallSite.hpp"

#include <source_location>
#include <string_view>

namespace parlex {

// The call site Parlex's log lines name: the source file and function names the program has always reported (the
// launcher and the event handler report the listener delegate's file), with the line of the logging call itself.
inline logger::CallSite callSite(std::string_view file, std::string_view function,
                                 std::source_location location = std::source_location::current()) noexcept {
    return logger::CallSite(file, location.line(), function);
}

} // namespace parlex
