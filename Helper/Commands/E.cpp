/*
 * Returns E's message, or a generic one when errorDescription is empty.
 */
#include "Helper/Commands/E.hpp"

namespace helper {

std::string E::localizedDescription() const {
    return errorDescription.value_or("The operation couldn\u2019t be completed. (Helper.E error 1.)");
}

} // namespace helper
