#pragma once
#include <cstdint>

namespace parlex::soak {

// What one process holds at one moment, as /proc shows it: open descriptors, resident memory and its peak. A value;
// reading it touches only /proc, from any thread.
struct ProcessResources {
    int descriptors = -1;
    std::int64_t residentKiB = -1;     // VmRSS
    std::int64_t peakResidentKiB = -1; // VmHWM

    // The figures of that process now; -1 for a figure that could not be read (the process is gone).
    static ProcessResources of(int processIdentifier);
};

} // namespace parlex::soak
