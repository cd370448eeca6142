#pragma once
#include <optional>
#include <string>

namespace platform {

// The machine's model name (what "hw.model" names on the platform). An interface, so that tests can choose the
// model (FakeMachineModel); DMIMachineModel is the Linux one and shared() its process-wide instance. Any thread may
// ask.
class MachineModel {
public:
    virtual ~MachineModel();

    static MachineModel& shared();

    // Nothing when the system does not tell.
    virtual std::optional<std::string> model() = 0;
};

} // namespace platform
