/*
 * Makes the shared state, open at first, that every holder of a begun interval refers to.
 */
#include "Platform/OSLog/OSSignpostIntervalState.hpp"

namespace platform {

std::shared_ptr<OSSignpostIntervalState> OSSignpostIntervalState::beginState(OSSignpostID id) {
    return std::make_shared<OSSignpostIntervalState>(id);
}

} // namespace platform
