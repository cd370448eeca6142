/*
 * Supplies the process-wide machine model: a DMIMachineModel made on first use and never
 * destroyed.
 */
#include "Platform/AppKit/MachineModel.hpp"

#include "Platform/AppKit/DMIMachineModel.hpp"

namespace platform {

MachineModel::~MachineModel() = default;

MachineModel& MachineModel::shared() {
    static auto* model = new DMIMachineModel();
    return *model;
}

} // namespace platform
