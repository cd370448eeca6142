/*
 * Fixture helpers that build app bundles in folder_, open them through the workspace, read the
 * key=value reports they write, and end every application they opened. open records each
 * application it gets in started_, which TearDown force-terminates and then waits for. isReaped
 * reads /proc to tell whether a process is no longer this process's zombie.
 */
#include "ApplicationProcesses.hpp"

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace platform::testing {

bool isReaped(ProcessIdentifier processIdentifier) {
    std::ifstream stat("/proc/" + std::to_string(processIdentifier) + "/stat");
    // No /proc entry means the identifier no longer names any process.
    if (!stat) {
        return true;
    }
    std::string text;
    try {
        text.assign(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        // The process was reaped between opening its entry and reading it.
        return true;
    }
    // The command name in parentheses may hold spaces or ')', so the fields are read after the
    // last ')': the state letter, then the parent's identifier.
    const auto end = text.rfind(')');
    std::istringstream fields(text.substr(end + 1));
    std::string state;
    std::string parent;
    fields >> state >> parent;
    const std::string self = std::filesystem::read_symlink("/proc/self").string();
    // Only a zombie whose parent is this process counts as not reaped; a running process or
    // another parent's zombie answers true.
    return !(state == "Z" && parent == self);
}

void ApplicationProcesses::TearDown() {
    // All are terminated first and waited for afterwards, so the processes end side by side rather
    // than one after another.
    for (const auto& application : started_) {
        application->forceTerminate();
    }
    for (const auto& application : started_) {
        EXPECT_TRUE(eventually([&] { return application->isTerminated(); }))
            << "process " << application->processIdentifier() << " did not end";
    }
}

URL ApplicationProcesses::makeBundle(const BundleSpec& spec) {
    const std::filesystem::path bundle = std::filesystem::path(folder_.path()) / (spec.name + ".app");
    std::filesystem::create_directories(bundle / "Contents" / "MacOS");
    // Executable and Info.plist are each optional in the spec, so a bundle lacking either can be
    // built.
    if (spec.copyExecutable) {
        std::filesystem::copy_file(QUILLON_TINYAPP_EXECUTABLE, bundle / "Contents" / "MacOS" / spec.executableName,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    const URL url = URL::fileURLWithPath(bundle.string());
    if (spec.writeInfoPlist) {
        PropertyListDictionary info{{"CFBundleExecutable", PropertyListValue(spec.executableName)}};
        // Without an identifier the key is left out of Info.plist altogether.
        if (spec.identifier) {
            info.emplace("CFBundleIdentifier", PropertyListValue(*spec.identifier));
        }
        writeInfoPlist(url, info, spec.format);
    }
    return url;
}

void ApplicationProcesses::writeInfoPlist(const URL& bundle, const PropertyListDictionary& info,
                                          PropertyListSerialization::Format format) {
    const std::string path = bundle.appendingPathComponent("Contents/Info.plist").path();
    // Truncating replaces any Info.plist written earlier for the same bundle.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << PropertyListSerialization::data(PropertyListValue(info), format);
}

std::shared_ptr<RunningApplication> ApplicationProcesses::open(const URL& bundle, OpenConfiguration configuration) {
    // The promise is shared with the completion handler, so a handler that fires after the
    // ten-second wait gave up still has a promise to fill.
    auto promise = std::make_shared<std::promise<std::shared_ptr<RunningApplication>>>();
    auto future = promise->get_future();
    workspace_.openApplication(bundle, std::move(configuration),
                               [promise](std::shared_ptr<RunningApplication> application, std::exception_ptr error) {
                                   if (error) {
                                       promise->set_exception(error);
                                   } else {
                                       promise->set_value(std::move(application));
                                   }
                               });
    // A timeout yields nullptr plus a failure; an error passed to the handler is rethrown by
    // future.get below.
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the open did not complete";
        return nullptr;
    }
    auto application = future.get();
    // Only a non-null application is recorded for TearDown to terminate.
    if (application) {
        started_.push_back(application);
    }
    return application;
}

std::shared_ptr<RunningApplication> ApplicationProcesses::openReporting(const URL& bundle, std::string& reportPath,
                                                                        std::vector<std::string> moreArguments) {
    // The counter gives each call its own file: report-1.txt, then report-2.txt.
    reportPath = folder_.file("report-" + std::to_string(++reports_) + ".txt");
    OpenConfiguration configuration;
    // A new instance each time, so opening the same bundle twice starts two processes.
    configuration.createsNewApplicationInstance = true;
    configuration.arguments = {"--report", reportPath};
    // Extra arguments follow the report flag, in their given order.
    configuration.arguments.insert(configuration.arguments.end(), moreArguments.begin(), moreArguments.end());
    return open(bundle, configuration);
}

Report ApplicationProcesses::waitForReport(const std::string& path) {
    Report report;
    // Waits until the file exists; a report still being written may be read only in part.
    if (!eventually([&] { return std::filesystem::exists(path); })) {
        ADD_FAILURE() << "no report at " << path;
        return report;
    }
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        const auto equals = line.find('=');
        // Each line splits at its first '=', so a value may itself hold '='; lines with none are
        // skipped.
        if (equals != std::string::npos) {
            report.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return report;
}

std::shared_ptr<RunningApplication> ApplicationProcesses::findRunning(ProcessIdentifier processIdentifier) {
    for (auto& application : workspace_.runningApplications()) {
        if (application->processIdentifier() == processIdentifier) {
            return application;
        }
    }
    // nullptr when no running application has that identifier.
    return nullptr;
}

} // namespace platform::testing
