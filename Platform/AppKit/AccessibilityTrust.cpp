/*
 * Gives the interface its out-of-line destructor and a process-wide Linux instance, made on first
 * use and never destroyed.
 */
#include "Platform/AppKit/AccessibilityTrust.hpp"

#include "Platform/AppKit/LinuxAccessibilityTrust.hpp"

namespace platform {

AccessibilityTrust::~AccessibilityTrust() = default;

AccessibilityTrust& AccessibilityTrust::shared() {
    static auto* trust = new LinuxAccessibilityTrust();
    return *trust;
}

} // namespace platform
