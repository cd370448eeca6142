/*
 * The test-side half of the fake launchctl. The constructor installs a copy of the built fake in
 * the test's folder. Each behaviour method appends one "<verb> <key> ..." line to the behaviour
 * file, which the fake reads every time it starts. invocations parses the record file the fake
 * appends to on each run, and killStartedRuns kills the process ids found there.
 */
#include "Tests/Fixtures/FakeLaunchctl/Harness/FakeLaunchctl.hpp"

#include "Platform/Foundation/Subprocess.hpp"

#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace fixtures {

FakeLaunchctl::FakeLaunchctl(const fs::path& folder) : folder_(folder), path_(folder / "launchctl") {
    fs::copy_file(builtProgram(), path_, fs::copy_options::overwrite_existing);
    // Read, write and execute for the owner, so the copy can be started.
    fs::permissions(path_, fs::perms::owner_all);
}

void FakeLaunchctl::exitWith(const std::string& verb, int status) {
    addBehaviour(verb + " exit " + std::to_string(status));
}

void FakeLaunchctl::killedBySignal(const std::string& verb) {
    addBehaviour(verb + " signal");
}

void FakeLaunchctl::writeToStandardOutput(const std::string& verb, std::size_t byteCount) {
    addBehaviour(verb + " stdout-bytes " + std::to_string(byteCount));
}

void FakeLaunchctl::writeToStandardError(const std::string& verb, const std::string& line) {
    addBehaviour(verb + " stderr " + line);
}

void FakeLaunchctl::addBehaviour(const std::string& line) {
    // Appending keeps earlier lines; the fake applies every matching line in order, so a later
    // exit line's status replaces an earlier one's.
    std::ofstream out(folder_ / behaviourFileName, std::ios::app);
    out << line << '\n';
    // Checked after the write, so a failed open and a failed write both throw.
    if (!out) {
        throw std::runtime_error("cannot write the fake launchctl's behaviour");
    }
}

std::vector<FakeLaunchctl::Invocation> FakeLaunchctl::invocations() const {
    std::vector<Invocation> result;
    std::ifstream in(folder_ / recordFileName);
    std::string line;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        const std::string kind = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (kind == "call") {
            result.emplace_back();
        } else if (result.empty() || kind == "end") {
            continue;
        } else if (kind == "pid") {
            result.back().processId = rest;
        } else if (kind == "arg") {
            result.back().arguments.push_back(rest);
        } else if (kind == "env") {
            result.back().environment.push_back(rest);
        } else if (kind == "fd") {
            const auto separator = rest.find(' ');
            // For example, "fd 3 /tmp/x" gives descriptors[3] = "/tmp/x".
            result.back().descriptors[std::stoi(rest.substr(0, separator))] = rest.substr(separator + 1);
        }
    }
    return result;
}

void FakeLaunchctl::killStartedRuns() const {
    std::vector<std::string> arguments{"-KILL"};
    for (const auto& invocation : invocations()) {
        arguments.push_back(invocation.processId);
    }
    // Only "-KILL" means no run was recorded, so kill is not started.
    if (arguments.size() > 1) {
        platform::Subprocess::run("/bin/kill", arguments, {});
    }
}

fs::path FakeLaunchctl::builtProgram() {
    return QUILLON_FAKE_LAUNCHCTL_PATH;
}

} // namespace fixtures
