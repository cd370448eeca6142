#pragma once
#include "Platform/AppKit/AccessibilityTrust.hpp"

#include <atomic>

namespace platform {

// Answers as the test says (trusted unless told otherwise) and counts the questions, so a test can check that
// nobody asked. Thread-safe.
class FakeAccessibilityTrust final : public AccessibilityTrust {
public:
    bool isProcessTrusted() override {
        ++queries_;
        return trusted_;
    }

    void setTrusted(bool trusted) { trusted_ = trusted; }
    int queryCount() const { return queries_; }

private:
    std::atomic<bool> trusted_{true};
    std::atomic<int> queries_{0};
};

} // namespace platform
