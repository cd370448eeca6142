#pragma once
#include "Platform/Runtime/Error.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace xpcshared {

// The failures of the extension service client: a remote call that failed (wrapping the error it failed with), no
// endpoint from Parlex yet, or no connection to call on. Also what withRemoteProxy reports for a call that ended
// without any reply, for every client. A value thrown by the client and caught by its callers; immutable once
// made, so any thread may read it.
class XPCExtensionServiceError : public platform::Error {
public:
    // In declaration order; the numeric code of each case is its position, as the platform bridges an enumeration.
    enum class Case : std::int64_t {
        xpcServiceError = 0,
        failedToGetServiceEndpoint = 1,
        failedToCreateXPCConnection = 2
    };

    // `error` is the failure of the remote call; a null pointer stands for an error nobody could name.
    static XPCExtensionServiceError xpcServiceError(std::exception_ptr error);
    static XPCExtensionServiceError failedToGetServiceEndpoint();
    static XPCExtensionServiceError failedToCreateXPCConnection();

    Case errorCase() const noexcept { return case_; }
    // The wrapped error of xpcServiceError; null for the other cases.
    const std::exception_ptr& underlyingError() const noexcept { return underlying_; }

    // Present for every case.
    std::optional<std::string> errorDescription() const { return description_; }

    std::string domain() const override { return "XPCShared.XPCExtensionServiceError"; }
    std::int64_t code() const override { return static_cast<std::int64_t>(case_); }
    std::string localizedDescription() const override { return description_; }

private:
    XPCExtensionServiceError(Case errorCase, std::exception_ptr underlying, std::string description);

    Case case_;
    std::exception_ptr underlying_;
    std::string description_;
};

} // namespace xpcshared
