#pragma once
#include "Platform/Runtime/Error.hpp"

#include <cstdint>
#include <string>

namespace platform {

// Why a URLSession request got no response: an error of the "NSURLErrorDomain" with the system's code and
// description for the case. Thrown to the awaiting caller.
class URLError : public Error {
public:
    enum Code : std::int64_t {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        httpTooManyRedirects = -1007,
        badServerResponse = -1011,
        dataLengthExceedsMaximum = -1103,
        secureConnectionFailed = -1200,
    };

    explicit URLError(Code code) : code_(code) {}

    std::string domain() const override { return "NSURLErrorDomain"; }
    std::int64_t code() const override { return code_; }
    std::string localizedDescription() const override;

private:
    Code code_;
};

} // namespace platform
