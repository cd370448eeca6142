// A suggestion call through the extension service client with a 10,000-line document, against the sum of the road's
// own parts measured in the same run:
//   SuggestedCode/PartClientEncode   the client writing the EditorContent as JSON (about 1 MiB);
//   SuggestedCode/PartTransfer       the request's bytes and then the reply's bytes over a plain socketpair to a
//                                    forked process and back, nothing else on the way (both transfers of the road);
//   SuggestedCode/PartServiceDecode  the service reading the EditorContent from the request's bytes;
//   SuggestedCode/PartHandler        the stand-in service's own work on the read request: looking for a behaviour
//                                    marker in the request and making its suggestion (the whole new text);
//   SuggestedCode/PartReplyEncode    the service writing the UpdatedContent as JSON;
//   SuggestedCode/PartClientDecode   the client reading the UpdatedContent of the reply;
//   SuggestedCode/Whole              XPCExtensionService::getSuggestedCode from a task on the global pool, timed inside
//                                    the task, answered by the stand-in extension service's own exported object
//                                    (the same handler) on an in-process listener on its own thread.
// scripts/benchmark-report.py prints the whole against the sum of the parts. The client's Parlex hands out the
// service's endpoint without asking anybody. `wakeups` counts voluntary context switches per call over the whole
// process. The stand-in logs each call: run the program with HOME and XDG_RUNTIME_DIR of its own.
#include "Benchmarks/Support/RawRoundTrip.hpp"
#include "Benchmarks/Support/RunTask.hpp"
#include "Logger/FileLoggerImplementation.hpp"
#include "Logger/Logger.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/OSLog/UnifiedLogSink.hpp"
#include "Platform/XPC/Connection.hpp"
#include "Platform/XPC/Listener.hpp"
#include "Tests/Fixtures/ExtensionServiceApp/Behaviour.hpp"
#include "Tests/Fixtures/ExtensionServiceApp/StandInService.hpp"
#include "Tests/Fixtures/ExtensionServiceApp/StandInSuggestion.hpp"
#include "XPCShared/EditorContent.hpp"
#include "XPCShared/JSONCoding.hpp"
#include "XPCShared/UpdatedContent.hpp"
#include "XPCShared/XPCExtensionService.hpp"
#include "XPCShared/XPCParlex.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using benchsupport::runTask;

using xpcshared::EditorContent;
using xpcshared::UpdatedContent;

constexpr int lineCount = 10'000;
constexpr std::int64_t cursorLine = lineCount / 2;
// What the stand-in labels a getSuggestedCode answer with: the selector up to "With".
constexpr std::string_view label = "getSuggestedCode";

// A line of code of about 50 bytes, a little different on every line, with the odd character JSON must escape.
std::string codeLine(int index) {
    std::string line =
        "    let value" + std::to_string(index) + " = compute(\"item\", " + std::to_string(index * 7) + ")\t// note";
    line.resize(49, ' ');
    line += '\n';
    return line;
}

struct Payloads {
    EditorContent request;
    UpdatedContent reply;
    platform::xpc::Data requestBytes;
    platform::xpc::Data replyBytes;
};

Payloads makePayloads() {
    Payloads made;
    EditorContent& editor = made.request;
    editor.lines.reserve(lineCount);
    for (int index = 0; index < lineCount; ++index) {
        editor.lines.push_back(codeLine(index));
        editor.content += editor.lines.back();
    }
    editor.uti = "public.swift-source";
    editor.cursorPosition = {cursorLine, 12};
    editor.cursorOffset = cursorLine * 50 + 12;
    editor.selections = {EditorContent::Selection({cursorLine, 12}, {cursorLine, 12})};
    editor.tabSize = 4;
    editor.indentSize = 4;
    editor.usesTabsForIndentation = false;

    // The stand-in's answer: the whole new text with its one inserted line.
    made.reply = extensionservice::standInSuggestion(editor, label);
    made.requestBytes = platform::xpc::Data(platform::json::encode(editor));
    made.replyBytes = platform::xpc::Data(xpcshared::encodeJSON(made.reply));
    return made;
}

const Payloads& payloads() {
    static const Payloads made = makePayloads();
    return made;
}

std::vector<std::uint8_t> bytesOf(const platform::xpc::Data& data) {
    return std::vector<std::uint8_t>(data.bytes(), data.bytes() + data.size());
}

// The anonymous listener of the stand-in's exported objects and the thread its connections run on. Owned by main.
class InProcessService {
public:
    InProcessService()
        : guard_(boost::asio::make_work_guard(io_)), listener_(platform::xpc::Listener::anonymous(io_.get_executor())),
          delegate_(std::make_shared<extensionservice::StandInListenerDelegate>("1.0", "1")),
          thread_([this] { io_.run(); }) {
        listener_.setDelegate(delegate_);
        listener_.resume();
    }
    ~InProcessService() {
        listener_.invalidate();
        guard_.reset();
        io_.stop();
        thread_.join();
    }
    platform::xpc::Endpoint endpoint() const { return listener_.endpoint(); }

private:
    boost::asio::io_context io_{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    platform::xpc::Listener listener_;
    std::shared_ptr<extensionservice::StandInListenerDelegate> delegate_;
    std::thread thread_;
};

// A Parlex that hands out the service's endpoint at once.
class FixedParlex final : public xpcshared::XPCParlex {
public:
    FixedParlex(const logger::Logger& logger, platform::xpc::Endpoint endpoint)
        : XPCParlex(logger, "dev.brennick.bench"), endpoint_(std::move(endpoint)) {}
    boost::asio::awaitable<std::optional<platform::xpc::Endpoint>> launchExtensionServiceIfNeeded() override {
        co_return endpoint_;
    }

private:
    platform::xpc::Endpoint endpoint_;
};

struct Setup {
    std::unique_ptr<InProcessService> service;
    std::optional<benchsupport::RawServer> rawServer;
    const logger::Logger* logger = nullptr;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

// Times `part` alone; what it leaves behind is let go of outside the timed region, since the road lets go of the
// same storage off its own path.
template <typename Part> void timeEach(benchmark::State& state, std::size_t bytes, Part part) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto result = part();
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(result);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_PartClientEncode(benchmark::State& state) {
    timeEach(state, payloads().requestBytes.size(),
             [] { return platform::xpc::Data(platform::json::encode(payloads().request)); });
}
BENCHMARK(BM_PartClientEncode)->Name("SuggestedCode/PartClientEncode")->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PartTransfer(benchmark::State& state) {
    std::vector<std::uint8_t> call = bytesOf(payloads().requestBytes);
    const auto length = static_cast<std::uint32_t>(call.size());
    const std::uint8_t header[4] = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                    static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
    call.insert(call.begin(), header, header + 4);
    setup().rawServer->roundTrips(state, call, payloads().replyBytes.size());
}
BENCHMARK(BM_PartTransfer)->Name("SuggestedCode/PartTransfer")->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PartServiceDecode(benchmark::State& state) {
    timeEach(state, payloads().requestBytes.size(),
             [] { return platform::json::decode<EditorContent>(payloads().requestBytes.span()); });
}
BENCHMARK(BM_PartServiceDecode)
    ->Name("SuggestedCode/PartServiceDecode")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_PartHandler(benchmark::State& state) {
    timeEach(state, payloads().requestBytes.size(), [] {
        if (extensionservice::behaviourMarkedIn(payloads().requestBytes.view())) {
            std::abort();
        }
        return extensionservice::standInSuggestion(payloads().request, label);
    });
}
BENCHMARK(BM_PartHandler)->Name("SuggestedCode/PartHandler")->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PartReplyEncode(benchmark::State& state) {
    timeEach(state, payloads().replyBytes.size(),
             [] { return platform::xpc::Data(platform::json::encode(payloads().reply)); });
}
BENCHMARK(BM_PartReplyEncode)->Name("SuggestedCode/PartReplyEncode")->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PartClientDecode(benchmark::State& state) {
    timeEach(state, payloads().replyBytes.size(),
             [] { return xpcshared::decodeJSON<UpdatedContent>(payloads().replyBytes.span()); });
}
BENCHMARK(BM_PartClientDecode)->Name("SuggestedCode/PartClientDecode")->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_Whole(benchmark::State& state) {
    auto bridge = std::make_shared<FixedParlex>(*setup().logger, setup().service->endpoint());
    const auto client = xpcshared::XPCExtensionService::make(*setup().logger, bridge);
    // The first call opens the connection; the next ones give every pool thread its first large buffers, whose
    // first use costs several times a call.
    runTask([&client]() -> boost::asio::awaitable<bool> {
        for (int call = 0; call < 32; ++call) {
            co_await client->getSuggestedCode(payloads().request);
        }
        co_return true;
    });
    const long before = benchsupport::voluntarySwitches();
    for (auto _ : state) {
        // The caller hands over the state it built; copying it is not part of the road.
        EditorContent request = payloads().request;
        const double seconds = runTask([&client, &request]() -> boost::asio::awaitable<double> {
            const auto start = std::chrono::steady_clock::now();
            const auto updated = co_await client->getSuggestedCode(std::move(request));
            const auto end = std::chrono::steady_clock::now();
            if (!updated || *updated != payloads().reply) {
                throw std::runtime_error("not the stand-in's answer");
            }
            co_return std::chrono::duration<double>(end - start).count();
        });
        state.SetIterationTime(seconds);
    }
    // Starting each task and waiting for it add their own wake-ups (two per call) to what the call itself costs.
    state.counters["wakeups"] =
        static_cast<double>(benchsupport::voluntarySwitches() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Whole)->Name("SuggestedCode/Whole")->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The raw peer is forked while the process has a single thread.
    const auto& made = payloads();
    setup().rawServer.emplace(benchsupport::RawServer::fork(
        [reply = bytesOf(made.replyBytes)](std::size_t) -> const std::vector<std::uint8_t>& { return reply; },
        made.requestBytes.size()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    int status = 0;
    try {
        std::cerr << "request " << made.requestBytes.size() << " bytes, reply " << made.replyBytes.size() << " bytes"
                  << std::endl;
        setup().service = std::make_unique<InProcessService>();
        // The client's own lines go nowhere.
        setup().logger = new logger::Logger("dev.brennick.bench", "Bench", platform::UnifiedLogSink::system(),
                                            logger::FileLoggerImplementation::make("/dev/null"));
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& error) {
        std::cerr << "cannot run the extension service benchmarks: " << error.what() << std::endl;
        status = 1;
    }
    benchmark::Shutdown();
    setup().service.reset();
    setup().rawServer->stop();
    return status;
}
