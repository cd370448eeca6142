#pragma once
#include "ProcessResources.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parlex::soak {

// The figures of one process sampled through a soak, and the judgement whether it grew: the medians of the samples
// in the first and in the last window are compared (medians, so that one sample taken while a burst of calls held
// extra sockets or buffers does not decide), and the resident memory's least-squares slope over every sample tells a
// steady climb from a step. Owned and used by one test thread.
class ResourceHistory {
public:
    // How much a process may grow between the windows before it counts as growing.
    struct Tolerance {
        int descriptors = 0;
        // No figure: resident memory is only shown, not judged.
        std::optional<std::int64_t> residentKiB;
    };

    explicit ResourceHistory(std::string name);

    void add(double seconds, const ProcessResources& resources);

    // The samples taken up to `firstUntil` seconds form the first window, those from `lastFrom` on the last.
    // Descriptions of every figure that grew beyond the tolerance (or could not be read); empty when none did.
    std::vector<std::string> growth(double firstUntil, double lastFrom, Tolerance tolerance) const;
    // One line of figures: the windows' medians, the peaks, the slope.
    std::string summary(double firstUntil, double lastFrom) const;

    std::size_t size() const { return samples_.size(); }

private:
    struct Sample {
        double seconds;
        ProcessResources resources;
    };
    struct Medians {
        std::int64_t descriptors = -1;
        std::int64_t residentKiB = -1;
        std::int64_t peakResidentKiB = -1;
    };

    Medians medians(double from, double until) const;
    // KiB per second, fitted over every sample.
    double residentSlope() const;

    std::string name_;
    std::vector<Sample> samples_;
};

} // namespace parlex::soak
