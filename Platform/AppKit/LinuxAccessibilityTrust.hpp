#pragma once
#include "Platform/AppKit/AccessibilityTrust.hpp"

namespace platform {

// Linux grants no per-application accessibility permission: every process is trusted. Stateless.
class LinuxAccessibilityTrust final : public AccessibilityTrust {
public:
    bool isProcessTrusted() override { return true; }
};

} // namespace platform
