/*
 * Caches the error's what() text and defines the concrete errors' constructor and fixed
 * description.
 */
#include "Platform/Runtime/Error.hpp"

namespace platform {

const char* Error::what() const noexcept {
    try {
        if (whatText_.empty()) {
            whatText_ = localizedDescription();
        }
        return whatText_.c_str();
    } catch (...) {
        // Building the description or copying it can throw, but what() is noexcept, so a fixed
        // text is returned instead.
        return "platform::Error";
    }
}

NSErrorValue::NSErrorValue(std::string domain, std::int64_t code, std::string description)
    : domain_(std::move(domain)), code_(code), description_(std::move(description)) {}

std::string CancellationError::localizedDescription() const {
    return "The operation couldn\u2019t be completed. (Swift.CancellationError error 1.)";
}

} // namespace platform
