/*
 * Reads one process's figures: the descriptor count from the end-to-end harness, and resident
 * memory and its peak from the VmRSS and VmHWM lines of /proc/<pid>/status. A figure whose line is
 * missing, unparsable or unreadable keeps its -1.
 */
#include "ProcessResources.hpp"

#include "Tests/Parlex/EndToEnd/Harness/ParlexWorld.hpp"

#include <fstream>
#include <string>

namespace parlex::soak {

namespace {

// "VmRSS:\t   12345 kB" -> 12345.
std::int64_t kibibytesAfter(const std::string& line, std::size_t keyLength) {
    try {
        // stoll skips the leading whitespace and stops at the unit; a remainder with no digits
        // throws and gives -1.
        return std::stoll(line.substr(keyLength));
    } catch (const std::exception&) {
        return -1;
    }
}

} // namespace

ProcessResources ProcessResources::of(int processIdentifier) {
    ProcessResources resources;
    resources.descriptors = endtoend::ParlexWorld::descriptorCount(processIdentifier);
    std::ifstream status("/proc/" + std::to_string(processIdentifier) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            resources.residentKiB = kibibytesAfter(line, 6);
        } else if (line.starts_with("VmHWM:")) {
            resources.peakResidentKiB = kibibytesAfter(line, 6);
        }
    }
    return resources;
}

} // namespace parlex::soak
