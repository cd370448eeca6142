// The cost of an XPC call between two processes, beside the raw socket exchange of the same bytes in the same run:
//   BM_XPCCall*            a call with a 64-byte data argument answered with the same 64 bytes;
//   BM_XPCUpload*          a 1 MiB data argument answered with its size.
// The servers are forked before anything else starts (one runs the XPC layer on its main thread, one answers raw
// frames). Each benchmark reports `wakeups`: voluntary context switches per call in this process (a thread that had
// to sleep and be woken), and `server_wakeups`, the same for the server's thread; a raw round trip needs one of each.
// `DrivenByCaller` runs the connection on an io_context the benchmark thread itself runs, so the reply is read and
// handled on the thread that waits for it; `OnXPCThread` uses the layer's default thread, so the waiting thread is
// woken by that thread: one hop more.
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
    static const Interface interface{
        {"ping:withReply:", {Kind::data}, {Kind::data}},
        {"upload:withReply:", {Kind::data}, {Kind::integer}},
    };
    return interface;
}

std::vector<std::uint8_t> flatten(const OutgoingFrame& frame) {
    OutgoingFrame::Segment segments[16];
    const std::size_t count = frame.segments(0, segments, 16);
    std::vector<std::uint8_t> bytes;
    for (std::size_t index = 0; index < count; ++index) {
        const auto* base = static_cast<const std::uint8_t*>(segments[index].base);
        bytes.insert(bytes.end(), base, base + segments[index].length);
    }
    return bytes;
}

// The frames the layer writes for the two calls and their replies: the raw baselines move exactly these bytes.
struct WireBytes {
    std::vector<std::uint8_t> pingCall = flatten(MessageCodec::call(1, "ping:withReply:", {Data(std::string(smallSize, 'p'))}));
    std::vector<std::uint8_t> pingReply = flatten(MessageCodec::reply(1, {Data(std::string(smallSize, 'p'))}));
    std::vector<std::uint8_t> uploadCall = flatten(MessageCodec::call(1, "upload:withReply:", {Data(std::string(largeSize, 'u'))}));
    std::vector<std::uint8_t> uploadReply = flatten(MessageCodec::reply(1, {static_cast<std::int64_t>(largeSize)}));
};

const WireBytes& wire() {
    static const WireBytes bytes;
    return bytes;
}

bool writeAll(int descriptor, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(descriptor, bytes, size);
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool readAll(int descriptor, std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t received = ::read(descriptor, bytes, size);
        if (received <= 0) {
            return false;
        }
        bytes += received;
        size -= static_cast<std::size_t>(received);
    }
    return true;
}

long voluntarySwitches() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

long voluntarySwitchesOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            return std::stol(line.substr(line.find(':') + 1));
        }
    }
    return 0;
}

// Counts wake-ups over the timed loop of a benchmark.
class WakeupCounter {
public:
    explicit WakeupCounter(pid_t server) : server_(server), own_(voluntarySwitches()), servers_(voluntarySwitchesOf(server)) {}
    void report(benchmark::State& state) const {
        const double calls = static_cast<double>(state.iterations());
        state.counters["wakeups"] = static_cast<double>(voluntarySwitches() - own_) / calls;
        state.counters["server_wakeups"] = static_cast<double>(voluntarySwitchesOf(server_) - servers_) / calls;
    }

private:
    pid_t server_;
    long own_;
    long servers_;
};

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

// The raw server: reads one frame and writes the matching reply frame, over and over.
[[noreturn]] void runRawServer(int socket) {
    std::vector<std::uint8_t> buffer(largeSize + 4096);
    for (;;) {
        std::uint8_t header[4];
        if (!readAll(socket, header, 4)) {
            std::_Exit(0);
        }
        const std::size_t length = header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::size_t>(header[3]) << 24;
        if (length > buffer.size() || !readAll(socket, buffer.data(), length)) {
            std::_Exit(1);
        }
        const auto& reply = length > 4096 ? wire().uploadReply : wire().pingReply;
        if (!writeAll(socket, reply.data(), reply.size())) {
            std::_Exit(0);
        }
    }
}

struct Servers {
    pid_t xpc = -1;
    pid_t raw = -1;
    int rawSocket = -1;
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
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        std::abort();
    }
    servers().raw = ::fork();
    if (servers().raw == 0) {
        ::close(pair[0]);
        runRawServer(pair[1]);
    }
    ::close(pair[1]);
    servers().rawSocket = pair[0];
}

void stopServers() {
    ::close(servers().rawSocket);
    ::kill(servers().xpc, SIGKILL);
    ::waitpid(servers().xpc, nullptr, 0);
    ::waitpid(servers().raw, nullptr, 0);
    std::string command = "rm -rf " + servers().runtimeDirectory;
    [[maybe_unused]] const int result = std::system(command.c_str());
}

void rawRoundTrip(benchmark::State& state, const std::vector<std::uint8_t>& call, const std::vector<std::uint8_t>& reply) {
    const int socket = servers().rawSocket;
    std::vector<std::uint8_t> answer(reply.size());
    WakeupCounter wakeups(servers().raw);
    for (auto _ : state) {
        if (!writeAll(socket, call.data(), call.size()) || !readAll(socket, answer.data(), answer.size())) {
            state.SkipWithError("the raw server went away");
            break;
        }
    }
    wakeups.report(state);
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
    const Proxy proxy = connection.remoteObjectProxyWithErrorHandler([&](const platform::NSErrorValue&) { failed = done = true; });
    auto once = [&] {
        done = false;
        proxy.call(selector, {argument}, [&](Arguments) { done = true; });
        while (!done) {
            io.run_one();
        }
    };
    once(); // connects
    WakeupCounter wakeups(servers().xpc);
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
    WakeupCounter wakeups(servers().xpc);
    for (auto _ : state) {
        once();
    }
    wakeups.report(state);
    if (failed) {
        state.SkipWithError("the call failed");
    }
    connection.invalidate();
}

void BM_XPCCall_Baseline(benchmark::State& state) { rawRoundTrip(state, wire().pingCall, wire().pingReply); }
BENCHMARK(BM_XPCCall_Baseline)->UseRealTime();

void BM_XPCCall_DrivenByCaller(benchmark::State& state) {
    callDrivenByCaller(state, "ping:withReply:", Data(std::string(smallSize, 'p')));
}
BENCHMARK(BM_XPCCall_DrivenByCaller)->UseRealTime();

void BM_XPCCall_OnXPCThread(benchmark::State& state) {
    callOnXPCThread(state, "ping:withReply:", Data(std::string(smallSize, 'p')));
}
BENCHMARK(BM_XPCCall_OnXPCThread)->UseRealTime();

void BM_XPCUpload_Baseline(benchmark::State& state) {
    rawRoundTrip(state, wire().uploadCall, wire().uploadReply);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largeSize));
}
BENCHMARK(BM_XPCUpload_Baseline)->UseRealTime();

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
