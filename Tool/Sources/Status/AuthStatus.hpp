#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace status {

// The sign-in state as the product's programs exchange it: the state, the signed-in user's name and an explanatory
// text. Fixed once made (a new state is a new record). A plain value, usable on any thread.
class AuthStatus {
public:
    enum class Status { unknown, loggedIn, notLoggedIn, notAuthorized };

    explicit AuthStatus(Status status, std::optional<std::string> username = std::nullopt,
                        std::optional<std::string> message = std::nullopt)
        : status_(status), username_(std::move(username)), message_(std::move(message)) {}

    Status status() const noexcept { return status_; }
    const std::optional<std::string>& username() const noexcept { return username_; }
    const std::optional<std::string>& message() const noexcept { return message_; }

    // Every field; an absent text never equals a present one, not even an empty one.
    friend bool operator==(const AuthStatus&, const AuthStatus&) = default;

private:
    Status status_;
    std::optional<std::string> username_;
    std::optional<std::string> message_;
};

// The case name as log lines show it: "unknown", "loggedIn", "notLoggedIn", "notAuthorized".
std::string_view caseName(AuthStatus::Status status) noexcept;

} // namespace status
