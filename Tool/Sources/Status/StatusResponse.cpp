/*
 * Looks up a menu-bar icon's image by its name, in the main bundle unless another bundle is given.
 */
#include "Status/StatusResponse.hpp"

namespace status {

std::optional<platform::Image> StatusResponse::Icon::nsImage() const {
    return nsImage(platform::Bundle::main());
}

std::optional<platform::Image> StatusResponse::Icon::nsImage(const platform::Bundle& bundle) const {
    return platform::Image::named(name, bundle);
}

} // namespace status
