#pragma once
#include "Status/AuthManagerProvider.hpp"

#include <functional>
#include <optional>
#include <string>

namespace status {

// The sign-in state as the product's sign-in flow leaves it in the shared preference suite: signed in when the suite
// holds a token under "quillon_jwt_token", the user's name under "username". Every question opens the suite anew, so
// a sign-in or sign-out by another program is seen at once. Entries are read as the system's text accessor reads
// them (a number counts as its decimal text); a suite that cannot be opened, a damaged file, or entries of another
// type (data, dates, arrays, dictionaries) read as signed out and nameless. Holds no state of its own: any
// thread may ask.
class DefaultAuthManagerProvider final : public AuthManagerProvider {
public:
    using SuiteNameSource = std::function<std::string()>;

    // The general suite (toolconfigs::userDefaultSuiteName) in the user's preferences folder.
    DefaultAuthManagerProvider();
    // Another suite name source and preferences folder (tests, tools).
    DefaultAuthManagerProvider(SuiteNameSource suiteName, std::string preferencesDirectory);

    bool isLoggedIn() override;
    std::optional<std::string> username() override;
    std::optional<std::string> getToken() override;
    std::optional<std::string> getUsername() override;

private:
    std::optional<std::string> text(const char* key) const;

    SuiteNameSource suiteName_;
    // Empty: the user's preferences folder, looked up at each open.
    std::string preferencesDirectory_;
};

} // namespace status
