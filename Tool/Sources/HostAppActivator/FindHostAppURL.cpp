#include "HostAppActivator/FindHostAppURL.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace hostappactivator {

namespace {

bool endsWithApp(const std::string& component) {
    constexpr std::string_view suffix = ".app";
    return component.size() >= suffix.size() &&
           component.compare(component.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

platform::URL findHostAppURL(const platform::URL& bundleURL) {
    platform::URL current = bundleURL;
    while (current.path() != "/") {
        platform::URL parent = current.deletingLastPathComponent();
        // A relative path runs out without reaching the root; it ends the walk as the root does.
        if (parent.path() == current.path()) {
            break;
        }
        current = std::move(parent);
        if (endsWithApp(current.lastPathComponent())) {
            return current;
        }
    }
    // A program installed on its own, outside the host's bundle, looks for the host next to itself.
    return bundleURL.deletingLastPathComponent().appendingPathComponent("Quillon.app");
}

} // namespace hostappactivator
