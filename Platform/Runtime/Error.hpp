#pragma once
// The error model: every error of the system is an exception derived from platform::Error, which carries what an
// NSError carries (a domain, a numeric code and a localised description).
#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

class Error : public std::exception {
public:
    ~Error() override = default;
    virtual std::string domain() const = 0;
    virtual std::int64_t code() const = 0;
    virtual std::string localizedDescription() const = 0;
    const char* what() const noexcept override;

private:
    mutable std::string whatText_;
};

// An error known only by its three parts, as it arrives over XPC or as the platform reports it.
class NSErrorValue : public Error {
public:
    NSErrorValue(std::string domain, std::int64_t code, std::string description);
    std::string domain() const override { return domain_; }
    std::int64_t code() const override { return code_; }
    std::string localizedDescription() const override { return description_; }

private:
    std::string domain_;
    std::int64_t code_;
    std::string description_;
};

// Thrown by a cancelled sleep or cancellation check (Swift's CancellationError).
class CancellationError : public Error {
public:
    std::string domain() const override { return "Swift.CancellationError"; }
    std::int64_t code() const override { return 1; }
    std::string localizedDescription() const override;
};

// The domain and codes of connection errors.
inline constexpr const char* NSCocoaErrorDomain = "NSCocoaErrorDomain";

} // namespace platform
