#pragma once
#include "Platform/Runtime/Error.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace xpcshared {

// Why a call of the Parlex client failed: the wrapped error of the call, or no connection to make it on. An
// immutable value; any thread may use it.
class XPCParlexError : public platform::Error {
public:
    enum class Case : std::int64_t {
        xpcServiceError = 0,
        failedToCreateXPCConnection = 1,
    };

    static XPCParlexError xpcServiceError(std::exception_ptr error);
    static XPCParlexError failedToCreateXPCConnection();

    Case errorCase() const noexcept { return case_; }
    // The error an `xpcServiceError` wraps; null for the other case.
    const std::exception_ptr& underlyingError() const noexcept { return wrapped_; }

    // Present for every case.
    std::optional<std::string> errorDescription() const;

    std::string domain() const override { return "XPCShared.XPCParlexError"; }
    std::int64_t code() const override { return static_cast<std::int64_t>(case_); }
    std::string localizedDescription() const override;

private:
    XPCParlexError(Case which, std::exception_ptr wrapped);

    Case case_;
    std::exception_ptr wrapped_;
};

} // namespace xpcshared
