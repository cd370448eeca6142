// The cost of listing the running applications, next to its floor: walking /proc and reading every executable link.
// Eight copies of this program run inside temporary application bundles meanwhile, so the scan has bundle
// processes to recognise; run with "--idle" a copy only waits to be killed.
#include "Platform/AppKit/LinuxWorkspace.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/PropertyListSerialization.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

namespace {

using namespace platform;

constexpr int bundleCount = 8;

class RunningBundles {
public:
    // Builds a folder under the temp directory with a random suffix and fills it with bundleCount
    // bundles. Each bundle holds a copy of this executable and an Info.plist, and is launched as a
    // new instance with "--idle".
    RunningBundles() {
        std::string folderName = "quillon-bench-";
        folderName += std::to_string(std::random_device()());
        folder_ = std::filesystem::temp_directory_path() / folderName;
        // The link resolves to the binary now running, so every bundle runs this same program and
        // main takes the "--idle" branch.
        const auto self = std::filesystem::read_symlink("/proc/self/exe");
        LinuxWorkspace workspace;
        for (int index = 0; index < bundleCount; ++index) {
            std::string name = "Bench ";
            name += std::to_string(index);
            name += ".app";
            const auto bundle = folder_ / name;
            std::filesystem::create_directories(bundle / "Contents" / "MacOS");
            // copy_file throws if the target already exists, which the random folder name is meant
            // to avoid.
            std::filesystem::copy_file(self, bundle / "Contents" / "MacOS" / "bench");
            // The index makes each bundle's identifier distinct, so the copies appear as separate
            // applications.
            std::string identifier = "dev.brennick.bench.";
            identifier += std::to_string(index);
            PropertyListDictionary info{
                {"CFBundleExecutable", PropertyListValue("bench")},
                {"CFBundleIdentifier", PropertyListValue(identifier)},
                {"BUNDLE_IDENTIFIER_BASE", PropertyListValue("dev.brennick.QuillonForXcode")},
            };
            std::ofstream(bundle / "Contents" / "Info.plist")
                << PropertyListSerialization::data(PropertyListValue(info), PropertyListSerialization::Format::xml);
            OpenConfiguration configuration;
            configuration.createsNewApplicationInstance = true;
            configuration.arguments = {"--idle"};
            applications_.push_back(workspace.launchApplication(URL::fileURLWithPath(bundle.string()), configuration));
        }
        // Only the first bundle's Info.plist path is kept; the parse benchmarks read that one
        // file.
        infoPlist_ = (folder_ / "Bench 0.app" / "Contents" / "Info.plist").string();
    }

    // Kills every launched copy first, then removes the folder, ignoring any removal error.
    ~RunningBundles() {
        for (const auto& application : applications_) {
            application->forceTerminate();
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    const std::string& infoPlist() const { return infoPlist_; }

private:
    std::filesystem::path folder_;
    std::string infoPlist_;
    std::vector<std::shared_ptr<RunningApplication>> applications_;
};

// A function-local static, so the bundles are launched once, by whichever benchmark calls this
// first, and torn down at program exit.
RunningBundles& runningBundles() {
    static RunningBundles bundles;
    return bundles;
}

void BM_ProcExecutableLinksBaseline(benchmark::State& state) {
    // Called before timing so the idle copies already exist and this scan walks the same process
    // list as the workspace benchmarks.
    runningBundles();
    for (auto _ : state) {
        std::size_t readable = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            // Only all-digit entry names are process directories; entries such as "self" or
            // "meminfo" are skipped.
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            std::error_code error;
            // Links of processes this user may not inspect fail to read; the error_code overload
            // counts them as unreadable instead of throwing.
            const auto target = std::filesystem::read_symlink(entry.path() / "exe", error);
            readable += error ? 0 : 1;
        }
        benchmark::DoNotOptimize(readable);
    }
}
BENCHMARK(BM_ProcExecutableLinksBaseline)
    ->Name("RunningApplications/BaselineProcExecutableLinks")
    ->Unit(benchmark::kMicrosecond);

void BM_RunningApplications(benchmark::State& state) {
    runningBundles();
    LinuxWorkspace workspace;
    // Kept outside the loop so the counter reports the size from the last scan.
    std::size_t found = 0;
    for (auto _ : state) {
        found = workspace.runningApplications().size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["applications"] = static_cast<double>(found);
}
BENCHMARK(BM_RunningApplications)->Name("RunningApplications/Cached")->Unit(benchmark::kMicrosecond);

// A fresh workspace each time: every Info.plist is parsed again, as a scan without the cache would.
void BM_RunningApplicationsWithoutCache(benchmark::State& state) {
    runningBundles();
    for (auto _ : state) {
        // The workspace is built inside the loop, so its cache starts empty and its construction
        // is timed too.
        LinuxWorkspace workspace;
        benchmark::DoNotOptimize(workspace.runningApplications().size());
    }
}
BENCHMARK(BM_RunningApplicationsWithoutCache)->Name("RunningApplications/WithoutCache")->Unit(benchmark::kMicrosecond);

void BM_InfoPlistParse(benchmark::State& state) {
    const std::string path = runningBundles().infoPlist();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Bundle::readInfoDictionary(path).size());
    }
}
BENCHMARK(BM_InfoPlistParse)->Name("InfoPlist/BaselineParse")->Unit(benchmark::kMicrosecond);

void BM_InfoPlistCacheHit(benchmark::State& state) {
    const std::string path = runningBundles().infoPlist();
    // One cache and one path are used for every iteration.
    InfoPlistCache cache;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.infoDictionary(path)->size());
    }
}
BENCHMARK(BM_InfoPlistCacheHit)->Name("InfoPlist/CacheHit")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The idle copies return to nothing but sleep, never touching the benchmark library, until
    // forceTerminate kills them.
    if (argc > 1 && std::strcmp(argv[1], "--idle") == 0) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(1));
        }
    }
    // Initialize removes the library's own flags from argc and argv before the run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
