#pragma once
#include "Platform/AppKit/MachineModel.hpp"

namespace platform {

// The model as the firmware's DMI tables name the product (/sys/class/dmi/id/product_name), read at each call.
// Stateless after construction.
class DMIMachineModel final : public MachineModel {
public:
    explicit DMIMachineModel(std::string path = "/sys/class/dmi/id/product_name");

    // The first line of the file without surrounding blanks; nothing when the file is missing, unreadable or blank.
    std::optional<std::string> model() override;

private:
    std::string path_;
};

} // namespace platform
