#pragma once
#include "Platform/Foundation/TraceSink.hpp"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Keeps every trace line in memory, in order, for a test to compare. Any thread may write to it.
class RecordingTraceSink final : public TraceSink {
public:
    void writeLine(std::string_view line) noexcept override {
        const std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }

    std::vector<std::string> lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace platform
