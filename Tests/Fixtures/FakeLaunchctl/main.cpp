// A launchctl stand-in. It cannot learn anything from its environment (launchctl is started with PATH alone), so it
// keeps its files beside its own executable, found through /proc/self/exe: a test copies it into a folder of its
// own. Each run appends one record of what it was given to "launchctl.record", then does what the lines of
// "launchctl.behaviour" ask for its first argument (or for "*"):
//   <verb> stdout-bytes <count>   write that many bytes to standard output
//   <verb> stderr <text>          write the text and a line break to standard error
//   <verb> signal                 end by SIGTERM
//   <verb> exit <status>          end with that status (0 when no line says otherwise)
#include "Tests/Fixtures/FakeLaunchctl/Harness/FakeLaunchctl.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void record(const fs::path& file, int argc, char** argv) {
    std::ostringstream text;
    text << "call\n";
    text << "pid " << fs::read_symlink("/proc/self").filename().string() << '\n';
    for (int index = 0; index < argc; ++index) {
        text << "arg " << argv[index] << '\n';
    }
    std::ifstream environ("/proc/self/environ", std::ios::binary);
    std::string entry;
    while (std::getline(environ, entry, '\0')) {
        text << "env " << entry << '\n';
    }
    environ.close();
    const fs::path ownDescriptors = "/proc/self/fd";
    std::error_code error;
    for (const auto& descriptor : fs::directory_iterator(ownDescriptors, error)) {
        const auto target = fs::read_symlink(descriptor.path(), error).string();
        // The listing's own descriptor is not something the fake was given.
        if (error || (target.starts_with("/proc/") && target.ends_with("/fd"))) {
            continue;
        }
        text << "fd " << descriptor.path().filename().string() << ' ' << target << '\n';
    }
    text << "end\n";
    std::ofstream out(file, std::ios::app | std::ios::binary);
    out << text.str();
}

} // namespace

int main(int argc, char** argv) {
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
    record(folder / fixtures::FakeLaunchctl::recordFileName, argc, argv);

    const std::string verb = argc > 1 ? argv[1] : "";
    int status = 0;
    std::ifstream behaviour(folder / fixtures::FakeLaunchctl::behaviourFileName);
    std::string line;
    while (std::getline(behaviour, line)) {
        std::istringstream words(line);
        std::string lineVerb;
        std::string key;
        words >> lineVerb >> key;
        if (lineVerb != verb && lineVerb != "*") {
            continue;
        }
        if (key == "stdout-bytes") {
            std::size_t count = 0;
            words >> count;
            const std::string block(65536, 'x');
            for (std::size_t written = 0; written < count; written += block.size()) {
                std::fwrite(block.data(), 1, std::min(block.size(), count - written), stdout);
            }
            std::fflush(stdout);
        } else if (key == "stderr") {
            std::string text;
            std::getline(words >> std::ws, text);
            std::fprintf(stderr, "%s\n", text.c_str());
        } else if (key == "signal") {
            std::raise(SIGTERM);
        } else if (key == "exit") {
            words >> status;
        }
    }
    return status;
}
