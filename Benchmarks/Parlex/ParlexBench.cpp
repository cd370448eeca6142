// launchExtensionServiceIfNeeded() through XPCParlex to the real parlex once the extension service has registered,
// beside the raw exchange of the same bytes over a socketpair in the same run:
//   BM_LaunchRequest_Baseline            the call's frame written, the reply's frame read back, by this thread,
//                                        round trip after round trip;
//   BM_LaunchRequest_FromTask            the call made by a task on the global pool, as the product's clients
//                                        make it, calls back to back as the baseline's, timed inside the task;
//   BM_LaunchRequest_FromNewTask         each call made by a new task, timed inside it: what a lone call costs
//                                        when the threads it needs have gone idle since the last one (on a VM,
//                                        waking an idle processor is much of it);
//   BM_LaunchRequest_FromTaskConnectionOnPool  FromTask with the client's connection on the global pool instead
//                                        of the XPC layer's own thread;
//   BM_LaunchRequest_FromBlockingThread  each call started from this thread, which sleeps until the reply.
// `wakeups` counts the voluntary context switches per call of this process's threads other than the benchmark
// thread (for the baseline: of the benchmark thread, the one that waits), `server_wakeups` those of every thread of
// the server (parlex, or the raw server). The raw round trip needs one of each. `server_cpu_us` is the processor time
// the server spends per call, all its threads together (from the scheduler's own account, in nanoseconds).
#include "Benchmarks/Support/RawRoundTrip.hpp"
#include "Benchmarks/Support/RunTask.hpp"
#include "Logger/FileLoggerImplementation.hpp"
#include "Logger/Logger.hpp"
#include "Platform/OSLog/UnifiedLogSink.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Platform/XPC/MessageCodec.hpp"
#include "Tests/Parlex/EndToEnd/Harness/ParlexWorld.hpp"
#include "XPCShared/ParlexXPCServiceProtocol.hpp"
#include "XPCShared/XPCParlex.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using benchsupport::runTask;

using namespace std::chrono_literals;
using Protocol = xpcshared::ParlexXPCServiceProtocol;

// Calls made back to back by one task.
constexpr benchmark::IterationCount callsPerTask = 50;

struct Wire {
    std::vector<std::uint8_t> call;
    std::vector<std::uint8_t> reply;
};

// The frames of one request and of its reply carrying an endpoint (the descriptor itself is not sent raw).
Wire makeWire() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        std::abort();
    }
    ::close(pair[1]);
    const auto endpoint = platform::xpc::Endpoint::adopt(platform::FileHandle(pair[0]));
    return {benchsupport::flatten(
                platform::xpc::MessageCodec::call(1, Protocol::launchExtensionServiceIfNeededSelector, {})),
            benchsupport::flatten(platform::xpc::MessageCodec::reply(1, {endpoint}))};
}

const Wire& wire() {
    static const Wire bytes = makeWire();
    return bytes;
}

struct Setup {
    std::optional<benchsupport::RawServer> raw;
    std::unique_ptr<parlex::endtoend::ParlexWorld> world;
    const logger::Logger* logger = nullptr;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

// Voluntary switches of this process's threads other than the calling one.
long otherThreadSwitches() {
    const std::string own = std::to_string(::gettid());
    long total = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename() == own) {
            continue;
        }
        std::ifstream status(it->path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                total += std::stol(line.substr(line.find(':') + 1));
            }
        }
    }
    return total;
}

// The processor time the process's threads have used so far (threads that have ended are not counted).
std::chrono::nanoseconds processorTimeOf(int processIdentifier) {
    long long total = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(processIdentifier) + "/task", error), end;
         !error && it != end; it.increment(error)) {
        std::ifstream schedstat(it->path() / "schedstat");
        long long onProcessor = 0;
        if (schedstat >> onProcessor) {
            total += onProcessor;
        }
    }
    return std::chrono::nanoseconds(total);
}

// Asks until Parlex hands out the endpoint: the application has started and registered.
bool waitForEndpoint(xpcshared::XPCParlex& client) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (runTask([&client] { return client.launchExtensionServiceIfNeeded(); })) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Calls made by tasks on the global pool, `callsPerTask` back to back by each, timed inside the task from the first
// request to the last reply; starting the task and waiting for it are not part of the calls.
void fromTasks(benchmark::State& state, xpcshared::XPCParlex& client, benchmark::IterationCount callsPerTask) {
    if (!waitForEndpoint(client)) {
        state.SkipWithError("Parlex handed out no endpoint");
        return;
    }
    const int parlex = setup().world->parlexProcessIdentifier();
    const long ownBefore = otherThreadSwitches();
    const long serverBefore = benchsupport::voluntarySwitchesOf(parlex);
    const auto processorBefore = processorTimeOf(parlex);
    while (state.KeepRunningBatch(callsPerTask)) {
        const double seconds = runTask([&client, callsPerTask]() -> boost::asio::awaitable<double> {
            const auto start = std::chrono::steady_clock::now();
            for (benchmark::IterationCount call = 0; call < callsPerTask; ++call) {
                if (!co_await client.launchExtensionServiceIfNeeded()) {
                    throw std::runtime_error("no endpoint");
                }
            }
            co_return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        state.SetIterationTime(seconds);
    }
    const auto calls = static_cast<double>(state.iterations());
    state.counters["wakeups"] = static_cast<double>(otherThreadSwitches() - ownBefore) / calls;
    state.counters["server_wakeups"] =
        static_cast<double>(benchsupport::voluntarySwitchesOf(parlex) - serverBefore) / calls;
    state.counters["server_cpu_us"] =
        std::chrono::duration<double, std::micro>(processorTimeOf(parlex) - processorBefore).count() / calls;
}

void BM_LaunchRequest_Baseline(benchmark::State& state) {
    const int server = setup().raw->processIdentifier();
    const auto processorBefore = processorTimeOf(server);
    setup().raw->roundTrips(state, wire().call, wire().reply.size());
    state.counters["server_cpu_us"] =
        std::chrono::duration<double, std::micro>(processorTimeOf(server) - processorBefore).count() /
        static_cast<double>(state.iterations());
}
BENCHMARK(BM_LaunchRequest_Baseline)->UseRealTime();

void BM_LaunchRequest_FromTask(benchmark::State& state) {
    xpcshared::XPCParlex client(*setup().logger, setup().world->base());
    fromTasks(state, client, callsPerTask);
}
BENCHMARK(BM_LaunchRequest_FromTask)->UseManualTime();

void BM_LaunchRequest_FromNewTask(benchmark::State& state) {
    xpcshared::XPCParlex client(*setup().logger, setup().world->base());
    fromTasks(state, client, 1);
}
BENCHMARK(BM_LaunchRequest_FromNewTask)->UseManualTime();

void BM_LaunchRequest_FromTaskConnectionOnPool(benchmark::State& state) {
    xpcshared::XPCParlex client(*setup().logger, setup().world->base(), platform::globalExecutor());
    fromTasks(state, client, callsPerTask);
}
BENCHMARK(BM_LaunchRequest_FromTaskConnectionOnPool)->UseManualTime();

void BM_LaunchRequest_FromBlockingThread(benchmark::State& state) {
    xpcshared::XPCParlex client(*setup().logger, setup().world->base());
    if (!waitForEndpoint(client)) {
        state.SkipWithError("Parlex handed out no endpoint");
        return;
    }
    benchsupport::WakeupCounter wakeups(setup().world->parlexProcessIdentifier());
    for (auto _ : state) {
        if (!runTask([&client] { return client.launchExtensionServiceIfNeeded(); })) {
            state.SkipWithError("no endpoint");
            break;
        }
    }
    wakeups.report(state);
}
BENCHMARK(BM_LaunchRequest_FromBlockingThread)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Forked first, while this process has a single thread.
    wire();
    setup().raw = benchsupport::RawServer::fork(
        [](std::size_t) -> const std::vector<std::uint8_t>& { return wire().reply; }, 4096);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        setup().raw->stop();
        return 1;
    }
    int status = 0;
    try {
        setup().world = std::make_unique<parlex::endtoend::ParlexWorld>();
        setup().world->startParlex();
        // The client's own lines go nowhere; Parlex writes its log in the world's HOME.
        setup().logger = new logger::Logger("dev.brennick.bench", "Bench", platform::UnifiedLogSink::system(),
                                            logger::FileLoggerImplementation::make("/dev/null"));
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& error) {
        std::cerr << "cannot run the Parlex benchmarks: " << error.what() << std::endl;
        status = 1;
    }
    benchmark::Shutdown();
    setup().world.reset();
    setup().raw->stop();
    return status;
}
