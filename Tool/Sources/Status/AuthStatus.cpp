/*
 * Maps each sign-in state to the case name that log lines show.
 */
#include "Status/AuthStatus.hpp"

namespace status {

std::string_view caseName(AuthStatus::Status status) noexcept {
    switch (status) {
    case AuthStatus::Status::unknown:
        return "unknown";
    case AuthStatus::Status::loggedIn:
        return "loggedIn";
    case AuthStatus::Status::notLoggedIn:
        return "notLoggedIn";
    case AuthStatus::Status::notAuthorized:
        return "notAuthorized";
    }
    // Reached only for a value outside the four enumerators, which then reads as "unknown".
    return "unknown";
}

} // namespace status
