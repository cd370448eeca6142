/*
 * Keeps timestamped samples of one process and judges them. medians takes the middle of each
 * figure inside a time window; residentSlope fits a least-squares line to resident memory over all
 * samples; growth compares the first window's medians with the last window's against a Tolerance,
 * and adds the slope check only when resident memory is judged. summary formats the same medians
 * and slope into one line. The span of the run is taken from the first and last samples added.
 */
#include "ResourceHistory.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

namespace parlex::soak {

namespace {

std::int64_t median(std::vector<std::int64_t> values) {
    // An empty window gives -1, which growth then reports as a figure that could not be read.
    if (values.empty()) {
        return -1;
    }
    // For an even count the upper middle value is taken: for {3, 9, 4, 7} the index is 2,
    // nth_element puts 7 there, and 7 is returned.
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

ResourceHistory::ResourceHistory(std::string name) : name_(std::move(name)) {}

void ResourceHistory::add(double seconds, const ProcessResources& resources) {
    samples_.push_back({seconds, resources});
}

ResourceHistory::Medians ResourceHistory::medians(double from, double until) const {
    std::vector<std::int64_t> descriptors, resident, peak;
    for (const Sample& sample : samples_) {
        // Both bounds are inclusive, so a sample at exactly firstUntil lies in the first window,
        // and overlapping windows share samples.
        if (sample.seconds >= from && sample.seconds <= until) {
            descriptors.push_back(sample.resources.descriptors);
            resident.push_back(sample.resources.residentKiB);
            peak.push_back(sample.resources.peakResidentKiB);
        }
    }
    return {median(descriptors), median(resident), median(peak)};
}

double ResourceHistory::residentSlope() const {
    // With fewer than two samples no line can be fitted, so the slope is 0.
    if (samples_.size() < 2) {
        return 0;
    }
    double meanTime = 0, meanResident = 0;
    for (const Sample& sample : samples_) {
        meanTime += sample.seconds;
        meanResident += static_cast<double>(sample.resources.residentKiB);
    }
    meanTime /= static_cast<double>(samples_.size());
    meanResident /= static_cast<double>(samples_.size());
    double covariance = 0, variance = 0;
    for (const Sample& sample : samples_) {
        // Slope is covariance over variance: samples (0 s, 100 KiB) and (10 s, 200 KiB) have means
        // 5 and 150, covariance 250 + 250 = 500, variance 25 + 25 = 50, so 10 KiB/s.
        covariance += (sample.seconds - meanTime) * (static_cast<double>(sample.resources.residentKiB) - meanResident);
        variance += (sample.seconds - meanTime) * (sample.seconds - meanTime);
    }
    // Samples all taken at the same second give zero variance, and the slope falls back to 0.
    return variance > 0 ? covariance / variance : 0;
}

std::vector<std::string> ResourceHistory::growth(double firstUntil, double lastFrom, Tolerance tolerance) const {
    std::vector<std::string> problems;
    const Medians first = medians(0, firstUntil);
    const Medians last = medians(lastFrom, std::numeric_limits<double>::max());
    const auto check = [&](const char* figure, std::int64_t before, std::int64_t after, std::int64_t allowed) {
        // A -1 from either window is reported as unreadable rather than compared, so a vanished
        // process cannot pass as "no growth".
        if (before < 0 || after < 0) {
            problems.push_back(name_ + ": " + figure + " could not be read");
        } else if (after - before > allowed) {
            problems.push_back(name_ + ": " + figure + " grew from " + std::to_string(before) + " to " +
                               std::to_string(after) + " (allowed: +" + std::to_string(allowed) + ")");
        }
    };
    check("descriptors", first.descriptors, last.descriptors, tolerance.descriptors);
    // Without a resident tolerance only descriptors are judged; the memory medians and slope are
    // skipped.
    if (!tolerance.residentKiB) {
        return problems;
    }
    check("VmRSS KiB", first.residentKiB, last.residentKiB, *tolerance.residentKiB);
    check("VmHWM KiB", first.peakResidentKiB, last.peakResidentKiB, *tolerance.residentKiB);
    const double span = samples_.empty() ? 0 : samples_.back().seconds - samples_.front().seconds;
    // Slope times span is the climb the fit predicts over the run: 10 KiB/s over 60 s is 600 KiB,
    // judged against the same tolerance as the medians.
    if (residentSlope() * span > static_cast<double>(*tolerance.residentKiB)) {
        problems.push_back(name_ + ": VmRSS climbs steadily (" + std::to_string(residentSlope()) + " KiB/s over " +
                           std::to_string(span) + " s)");
    }
    return problems;
}

std::string ResourceHistory::summary(double firstUntil, double lastFrom) const {
    const Medians first = medians(0, firstUntil);
    const Medians last = medians(lastFrom, std::numeric_limits<double>::max());
    char line[256];
    // snprintf truncates the line to 255 characters if the name or figures are long.
    std::snprintf(line, sizeof line,
                  "%-9s descriptors %3lld -> %3lld | VmRSS %7lld -> %7lld KiB (%+lld) | VmHWM %7lld -> %7lld KiB | "
                  "slope %+.1f KiB/s | %zu samples",
                  name_.c_str(), static_cast<long long>(first.descriptors), static_cast<long long>(last.descriptors),
                  static_cast<long long>(first.residentKiB), static_cast<long long>(last.residentKiB),
                  static_cast<long long>(last.residentKiB - first.residentKiB),
                  static_cast<long long>(first.peakResidentKiB), static_cast<long long>(last.peakResidentKiB),
                  residentSlope(), samples_.size());
    return line;
}

} // namespace parlex::soak
