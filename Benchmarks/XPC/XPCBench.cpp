// The cost of an XPC call between two processes, beside the raw socket exchange of the same bytes in the same run:
//   BM_XPCCall*            a call with a 64-byte data argument answered with the same 64 bytes;
//   BM_XPCUpload*          a 1 MiB data argument answered with its size.
// The servers are forked before anything else starts (one runs the XPC layer on its main thread, one answers raw
// frames). Each benchmark reports `wakeups`: voluntary context switches per call in this process (a thread that had
// to sleep and be woken), and `server_wakeups`, the same for the server's thread; a raw round trip needs one of each.
// `AwaitingTask` is how the product's clients call: a coroutine task on the global pool sends through a proxy of a
// connection on the layer's default executor and awaits a one-shot that the reply block (or the error handler)
// ends. `DrivenByCaller` runs the connection on an io_context the benchmark thread itself runs, so the reply is read
// and handled on the thread that waits for it; `OnXPCThread` uses the layer's default executor with a plain thread
// that sleeps until the reply handler wakes it.
#include "Benchmarks/Support/RawRoundTrip.hpp"
#include "Benchmarks/Support/RunTask.hpp"
#include "Platform/Runtime/FirstEvent.hpp"
#include "Platform/XPC/Connection.hpp"
#include "Platform/XPC/Listener.hpp"
#include "Platform/XPC/MessageCodec.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace platform::xpc;

constexpr std::size_t smallSize = 64;
constexpr std::size_t largeSize = 1024 * 1024;

const Interface& benchInterface() {
    static const Interface interface {
        {"ping:withReply:", {Kind::data}, {Kind::data}}, {"upload:withReply:", {Kind::data}, {Kind::integer}},
    };
    return interface;
}

// The frames the layer writes for the two calls and their replies: the raw baselines move exactly these bytes.
struct WireBytes {
    std::vector<std::uint8_t> pingCall =
        benchsupport::flatten(MessageCodec::call(1, "ping:withReply:", {Data(std::string(smallSize, 'p'))}));
    std::vector<std::uint8_t> pingReply =
        benchsupport::flatten(MessageCodec::reply(1, {Data(std::string(smallSize, 'p'))}));
    std::vector<std::uint8_t> uploadCall =
        benchsupport::flatten(MessageCodec::call(1, "upload:withReply:", {Data(std::string(largeSize, 'u'))}));
    std::vector<std::uint8_t> uploadReply =
        benchsupport::flatten(MessageCodec::reply(1, {static_cast<std::int64_t>(largeSize)}));
};

const WireBytes& wire() {
    static const WireBytes bytes;
    return bytes;
}

// The XPC server: a named listener whose connections run on the process's main thread.
class BenchService : public ExportedObject {
public:
    void handle(std::string_view selector, Arguments arguments, ReplyToken reply) override {
        if (selector == "ping:withReply:") {
            reply.reply({arguments[0]});
        } else {
            reply.reply({static_cast<std::int64_t>(arguments[0].data().size())});
        }
    }
};

class BenchDelegate : public ListenerDelegate {
public:
    bool shouldAcceptNewConnection(const Listener&, const Connection& connection) override {
        connection.setExportedInterface(benchInterface());
        connection.setExportedObject(std::make_shared<BenchService>());
        connection.resume();
        return true;
    }
};

[[noreturn]] void runXPCServer(int ready) {
    boost::asio::io_context io(1);
    auto guard = boost::asio::make_work_guard(io);
    const Listener listener = Listener::machService("bench", io.get_executor());
    const auto delegate = std::make_shared<BenchDelegate>();
    listener.setDelegate(delegate);
    listener.resume();
    [[maybe_unused]] const ssize_t written = ::write(ready, "r", 1);
    io.run();
    std::_Exit(0);
}

struct Servers {
    pid_t xpc = -1;
    std::optional<benchsupport::RawServer> raw;
    std::string runtimeDirectory;
};

Servers& servers() {
    static Servers instance;
    return instance;
}

void startServers() {
    wire(); // encoded before the fork, so both sides share the bytes
    char pattern[] = "/tmp/q.XXXXXX";
    servers().runtimeDirectory = ::mkdtemp(pattern);
    ::setenv("XDG_RUNTIME_DIR", servers().runtimeDirectory.c_str(), 1);
    int ready[2];
    if (::pipe(ready) != 0) {
        std::abort();
    }
    servers().xpc = ::fork();
    if (servers().xpc == 0) {
        runXPCServer(ready[1]);
    }
    char byte;
    if (::read(ready[0], &byte, 1) != 1) {
        std::abort();
    }
    servers().raw = benchsupport::RawServer::fork(
        [](std::size_t length) -> const std::vector<std::uint8_t>& {
            return length > 4096 ? wire().uploadReply : wire().pingReply;
        },
        largeSize + 4096);
}

void stopServers() {
    servers().raw->stop();
    ::kill(servers().xpc, SIGKILL);
    ::waitpid(servers().xpc, nullptr, 0);
    std::string command = "rm -rf " + servers().runtimeDirectory;
    [[maybe_unused]] const int result = std::system(command.c_str());
}

// Calls on a connection whose executor is an io_context this thread runs while it waits.
void callDrivenByCaller(benchmark::State& state, const char* selector, const Data& argument) {
    boost::asio::io_context io(1);
    auto guard = boost::asio::make_work_guard(io);
    const Connection connection = Connection::machService("bench", io.get_executor());
    connection.setRemoteObjectInterface(benchInterface());
    connection.resume();
    bool failed = false;
    bool done = false;
    const Proxy proxy =
        connection.remoteObjectProxyWithErrorHandler([&](const platform::NSErrorValue&) { failed = done = true; });
    auto once = [&] {
        done = false;
        proxy.call(selector, {argument}, [&](Arguments) { done = true; });
        while (!done) {
            io.run_one();
        }
    };
    once(); // connects
    benchsupport::WakeupCounter wakeups(servers().xpc);
    for (auto _ : state) {
        once();
    }
    wakeups.report(state);
    if (failed) {
        state.SkipWithError("the call failed");
    }
    connection.invalidate();
    io.poll();
}

// Calls on a connection of the layer's own thread; this thread sleeps until the reply handler wakes it.
void callOnXPCThread(benchmark::State& state, const char* selector, const Data& argument) {
    const Connection connection = Connection::machService("bench");
    connection.setRemoteObjectInterface(benchInterface());
    connection.resume();
    std::atomic<int> answered{0};
    std::atomic<bool> failed{false};
    const Proxy proxy = connection.remoteObjectProxyWithErrorHandler([&](const platform::NSErrorValue&) {
        failed = true;
        answered.fetch_add(1);
        answered.notify_one();
    });
    int expected = 0;
    auto once = [&] {
        proxy.call(selector, {argument}, [&](Arguments) {
            answered.fetch_add(1);
            answered.notify_one();
        });
        ++expected;
        for (int seen = answered.load(); seen < expected; seen = answered.load()) {
            answered.wait(seen);
        }
    };
    once();
    benchsupport::WakeupCounter wakeups(servers().xpc);
    for (auto _ : state) {
        once();
    }
    wakeups.report(state);
    if (failed) {
        state.SkipWithError("the call failed");
    }
    connection.invalidate();
}

// Each call in its own sequence inside one task on the global pool, awaiting its reply as the product's clients do.
void callAwaitingTask(benchmark::State& state, const char* selector, const Data& argument) {
    const Connection connection = Connection::machService("bench");
    connection.setRemoteObjectInterface(benchInterface());
    connection.resume();
    auto once = [&]() -> boost::asio::awaitable<bool> {
        auto [event, producer] = platform::FirstEvent<bool>::make();
        const Proxy proxy = connection.remoteObjectProxyWithErrorHandler(
            [producer](const platform::NSErrorValue&) { producer.deliver(false); });
        proxy.call(selector, {argument}, [producer](Arguments) { producer.deliver(true); });
        co_return (co_await event.wait()).value_or(false);
    };
    bool answered = benchsupport::runTask([&]() -> boost::asio::awaitable<bool> { co_return co_await once(); });
    std::optional<benchsupport::WakeupCounter> wakeups;
    answered = answered && benchsupport::runTask([&]() -> boost::asio::awaitable<bool> {
                   bool ok = true;
                   wakeups.emplace(servers().xpc);
                   for (auto _ : state) {
                       ok = co_await once() && ok;
                   }
                   wakeups->report(state);
                   co_return ok;
               });
    if (!answered) {
        state.SkipWithError("the call failed");
    }
    connection.invalidate();
}

void BM_XPCCall_Baseline(benchmark::State& state) {
    servers().raw->roundTrips(state, wire().pingCall, wire().pingReply.size());
}
BENCHMARK(BM_XPCCall_Baseline)->UseRealTime();

void BM_XPCCall_AwaitingTask(benchmark::State& state) {
    callAwaitingTask(state, "ping:withReply:", Data(std::string(smallSize, 'p')));
}
BENCHMARK(BM_XPCCall_AwaitingTask)->UseRealTime();

void BM_XPCCall_DrivenByCaller(benchmark::State& state) {
    callDrivenByCaller(state, "ping:withReply:", Data(std::string(smallSize, 'p')));
}
BENCHMARK(BM_XPCCall_DrivenByCaller)->UseRealTime();

void BM_XPCCall_OnXPCThread(benchmark::State& state) {
    callOnXPCThread(state, "ping:withReply:", Data(std::string(smallSize, 'p')));
}
BENCHMARK(BM_XPCCall_OnXPCThread)->UseRealTime();

void BM_XPCUpload_Baseline(benchmark::State& state) {
    servers().raw->roundTrips(state, wire().uploadCall, wire().uploadReply.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largeSize));
}
BENCHMARK(BM_XPCUpload_Baseline)->UseRealTime();

void BM_XPCUpload_AwaitingTask(benchmark::State& state) {
    callAwaitingTask(state, "upload:withReply:", Data(std::string(largeSize, 'u')));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largeSize));
}
BENCHMARK(BM_XPCUpload_AwaitingTask)->UseRealTime();

void BM_XPCUpload_DrivenByCaller(benchmark::State& state) {
    callDrivenByCaller(state, "upload:withReply:", Data(std::string(largeSize, 'u')));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largeSize));
}
BENCHMARK(BM_XPCUpload_DrivenByCaller)->UseRealTime();

void BM_XPCUpload_OnXPCThread(benchmark::State& state) {
    callOnXPCThread(state, "upload:withReply:", Data(std::string(largeSize, 'u')));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largeSize));
}
BENCHMARK(BM_XPCUpload_OnXPCThread)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Forked first, while this process has a single thread.
    startServers();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        stopServers();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stopServers();
    return 0;
}
