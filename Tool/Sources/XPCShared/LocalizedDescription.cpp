#include "XPCShared/LocalizedDescription.hpp"

#include "Platform/Runtime/Error.hpp"

namespace xpcshared {

std::string localizedDescription(const std::exception_ptr& error) noexcept {
    try {
        if (!error) {
            return {};
        }
        try {
            std::rethrow_exception(error);
        } catch (const platform::Error& platformError) {
            return platformError.localizedDescription();
        } catch (const std::exception& standardError) {
            return standardError.what();
        } catch (...) {
        }
        return "The operation couldn\u2019t be completed.";
    } catch (...) {
        return {};
    }
}

long long errorCode(const std::exception_ptr& error) noexcept {
    if (!error) {
        return 0;
    }
    try {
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
