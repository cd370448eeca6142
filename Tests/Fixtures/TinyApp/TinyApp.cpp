// Usage: tinyapp [--report <file>] [--exit] [more arguments...]
//
// With --report, writes what the program sees of itself to <file> (one "key=value" per line, written whole through a
// rename): its process and session ids, its folder, its standard streams and other open descriptors, its arguments
// and what Bundle::main() says. Then it waits until it is killed, or ends at once with --exit.
#include "Platform/Foundation/Bundle.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string linkTarget(const std::filesystem::path& link) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(link, error);
    return error ? std::string("(unreadable)") : target.string();
}

// The sixth field of /proc/self/stat; the second may hold blanks and parentheses, so fields count from its end.
std::string sessionIdentifier() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto end = text.rfind(')');
    if (end == std::string::npos) {
        return "(unknown)";
    }
    std::istringstream fields(text.substr(end + 1));
    std::string state, parent, group, session;
    fields >> state >> parent >> group >> session;
    return session;
}

std::string text(const platform::PropertyListValue* value) {
    return value != nullptr && value->string() != nullptr ? *value->string() : std::string("(none)");
}

void writeReport(const std::string& path, const std::vector<std::string>& arguments) {
    const platform::Bundle& bundle = platform::Bundle::main();
    const std::string pid = linkTarget("/proc/self");
    std::ostringstream report;
    report << "pid=" << pid << '\n';
    report << "sid=" << sessionIdentifier() << '\n';
    report << "cwd=" << linkTarget("/proc/self/cwd") << '\n';
    report << "bundleURL=" << bundle.bundleURL().path() << '\n';
    report << "executableURL=" << (bundle.executableURL() ? bundle.executableURL()->path() : "(none)") << '\n';
    report << "bundleIdentifier=" << bundle.bundleIdentifier().value_or("(none)") << '\n';
    report << "marker=" << text(bundle.objectForInfoDictionaryKey("MARKER")) << '\n';
    for (const std::string& argument : arguments) {
        report << "argument=" << argument << '\n';
    }
    for (int stream = 0; stream < 3; ++stream) {
        report << "fd" << stream << '=' << linkTarget("/proc/self/fd/" + std::to_string(stream)) << '\n';
    }
    // The listing's own descriptor shows up in it; it is left out.
    const std::string listing = "/proc/" + pid + "/fd";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string name = entry.path().filename().string();
        const std::string target = linkTarget(entry.path());
        if (name != "0" && name != "1" && name != "2" && target != listing) {
            report << "open=" << name << ' ' << target << '\n';
        }
    }
    const std::string temporary = path + ".partial";
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << report.str();
    }
    std::filesystem::rename(temporary, path, error);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    bool exitAtOnce = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (arguments[index] == "--exit") {
            exitAtOnce = true;
        }
    }
    for (std::size_t index = 0; index + 1 < arguments.size(); ++index) {
        if (arguments[index] == "--report") {
            writeReport(arguments[index + 1], arguments);
        }
    }
    if (exitAtOnce) {
        return 0;
    }
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}
