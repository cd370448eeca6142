#pragma once
#include <optional>
#include <string>

namespace status {

// Where the Status actor learns whether someone is signed in while its own sign-in state is still unknown.
// DefaultAuthManagerProvider reads the credentials that the product's sign-in flow stores; tests supply their own.
// Called on the actor's strand; an implementation shared with other threads must be thread-safe.
class AuthManagerProvider {
public:
    virtual ~AuthManagerProvider() = default;

    virtual bool isLoggedIn() = 0;
    virtual std::optional<std::string> username() = 0;
    virtual std::optional<std::string> getToken() = 0;
    virtual std::optional<std::string> getUsername() = 0;
};

} // namespace status
