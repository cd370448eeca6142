#pragma once
#include "Platform/AppKit/MachineModel.hpp"

#include <mutex>

namespace platform {

// A machine of the model the test names (none unless told). Thread-safe.
class FakeMachineModel final : public MachineModel {
public:
    explicit FakeMachineModel(std::optional<std::string> model = std::nullopt) : model_(std::move(model)) {}

    std::optional<std::string> model() override {
        const std::lock_guard lock(mutex_);
        return model_;
    }

    void setModel(std::optional<std::string> model) {
        const std::lock_guard lock(mutex_);
        model_ = std::move(model);
    }

private:
    std::mutex mutex_;
    std::optional<std::string> model_;
};

} // namespace platform
