#pragma once
#include "Platform/Runtime/Error.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace xpcshared {

// What a server answers a typed request with when none of the request types it knows took it. A plain value,
// usable on any thread.
class XPCRequestNotHandledError : public platform::Error {
public:
    std::optional<std::string> errorDescription() const;

    std::string domain() const override { return "XPCShared.XPCRequestNotHandledError"; }
    std::int64_t code() const override { return 1; }
    std::string localizedDescription() const override;
};

} // namespace xpcshared
