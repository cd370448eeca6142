#pragma once
#include "Platform/Runtime/Error.hpp"

#include <optional>
#include <string>

namespace helper {

// The failure of a launchctl run that ended with any status but 0. launchctl's own message has already gone to
// standard error, so this one only tells the user what to check. A plain value, thrown and caught on the one thread.
class E : public platform::Error {
public:
    std::optional<std::string> errorDescription =
        "Failed to restart. Please make sure the launch agent is already loaded.";

    std::string domain() const override { return "Helper.E"; }
    std::int64_t code() const override { return 1; }
    std::string localizedDescription() const override;
};

} // namespace helper
