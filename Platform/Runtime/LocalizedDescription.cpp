/*
 * Turns an exception_ptr into user-facing text by rethrowing it and matching the platform error
 * type before standard exceptions.
 */
#include "Platform/Runtime/LocalizedDescription.hpp"

#include "Platform/Runtime/Error.hpp"

namespace platform {

std::string localizedDescription(const std::exception_ptr& error) noexcept {
    try {
        if (!error) {
            return {};
        }
        try {
            std::rethrow_exception(error);
        } catch (const Error& platformError) {
            return platformError.localizedDescription();
        } catch (const std::exception& standardError) {
            return standardError.what();
        } catch (...) {
        }
        // Reached only for a thrown type that is neither kind.
        return "The operation couldn\u2019t be completed.";
    } catch (...) {
        // A throw while building the text, such as a failed allocation, yields an empty string, so
        // noexcept holds.
        return {};
    }
}

} // namespace platform
