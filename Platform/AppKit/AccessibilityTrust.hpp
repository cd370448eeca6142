#pragma once

namespace platform {

// Whether this process may use the accessibility services (AXIsProcessTrusted). An interface, so that tests can
// choose the answer (FakeAccessibilityTrust); LinuxAccessibilityTrust is the Linux one and shared() its process-wide
// instance. Any thread may ask.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust();

    static AccessibilityTrust& shared();

    virtual bool isProcessTrusted() = 0;
};

} // namespace platform
