/*
 * The fixed description, matching the domain and code the class reports.
 */
#include "XPCShared/NoDataError.hpp"

namespace xpcshared {

std::string NoDataError::localizedDescription() const {
    return "The operation couldn\u2019t be completed. (XPCShared.NoDataError error 1.)";
}

} // namespace xpcshared
