/*
 * Maps an exception to its error code, with 0 for null, foreign or failing cases.
 */
#include "XPCShared/LocalizedDescription.hpp"

#include "Platform/Runtime/Error.hpp"

namespace xpcshared {

long long errorCode(const std::exception_ptr& error) noexcept {
    if (!error) {
        return 0;
    }
    try {
        // Rethrowing is the only way to inspect an exception_ptr's type.
        std::rethrow_exception(error);
    } catch (const platform::Error& platformError) {
        try {
            return platformError.code();
        } catch (...) {
            return 0;
        }
    } catch (...) {
        return 0;
    }
}

} // namespace xpcshared
