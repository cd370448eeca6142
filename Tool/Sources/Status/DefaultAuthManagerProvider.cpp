/*
 * Reads the sign-in token and user name from a preference suite. Every question goes through one
 * helper that fetches the suite name and opens the suite again, so nothing is cached between
 * calls.
 */
#include "Status/DefaultAuthManagerProvider.hpp"

#include "Platform/Foundation/UserDefaults.hpp"
#include "ToolConfigs/UserDefaultSuiteName.hpp"

namespace status {

namespace {

constexpr const char* tokenKey = "quillon_jwt_token";
constexpr const char* usernameKey = "username";

} // namespace

DefaultAuthManagerProvider::DefaultAuthManagerProvider()
    : DefaultAuthManagerProvider([] { return toolconfigs::userDefaultSuiteName(); }, std::string()) {}

DefaultAuthManagerProvider::DefaultAuthManagerProvider(SuiteNameSource suiteName, std::string preferencesDirectory)
    : suiteName_(std::move(suiteName)), preferencesDirectory_(std::move(preferencesDirectory)) {}

std::optional<std::string> DefaultAuthManagerProvider::text(const char* key) const {
    const std::string name = suiteName_();
    const std::optional<platform::UserDefaults> suite =
        preferencesDirectory_.empty() ? platform::UserDefaults::suite(name)
                                      : platform::UserDefaults::suite(name, preferencesDirectory_);
    // A suite that cannot be opened reads as absent, so isLoggedIn is false and both names are
    // absent.
    if (!suite) {
        return std::nullopt;
    }
    return suite->string(key);
}

bool DefaultAuthManagerProvider::isLoggedIn() {
    // Only presence counts: a stored empty token still means signed in.
    return text(tokenKey).has_value();
}

std::optional<std::string> DefaultAuthManagerProvider::username() {
    return text(usernameKey);
}

std::optional<std::string> DefaultAuthManagerProvider::getToken() {
    return text(tokenKey);
}

// Reads the same key as username(), so the two always agree.
std::optional<std::string> DefaultAuthManagerProvider::getUsername() {
    return text(usernameKey);
}

} // namespace status
