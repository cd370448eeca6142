#pragma once
#include "Platform/Runtime/Error.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace xpcshared {

// Thrown by a typed request's handle() when the request was for it: the reply is on its way (or was given), so the
// server tries no further request type. A signal rather than a failure; a plain value, usable on any thread.
class XPCRequestHandlerHitError : public platform::Error {
public:
    std::optional<std::string> errorDescription() const;

    std::string domain() const override { return "XPCShared.XPCRequestHandlerHitError"; }
    std::int64_t code() const override { return 1; }
    std::string localizedDescription() const override;
};

} // namespace xpcshared
