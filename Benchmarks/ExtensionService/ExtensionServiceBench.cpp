// A suggestion call through the extension service client with a 10,000-line document, against the sum of its parts
// measured in the same run:
//   SuggestedCode/PartEncode   writing the EditorContent as JSON (about 1 MiB), as the client does before it asks;
//   SuggestedCode/PartXPCCall  the XPC layer alone carrying those bytes and the service's reply bytes, the call made
//                              from a thread that sleeps until the reply (the one hop the client's task makes too);
//   SuggestedCode/PartDecode   reading the UpdatedContent of the reply (the whole new text and one modification);
//   SuggestedCode/Whole        XPCExtensionService::getSuggestedCode from a task on the global pool, timed inside
//                              the task: encode, the actor visit, the call, the reply's decoding, the task resumed.
// scripts/benchmark-report.py prints the whole against the sum of the parts. The service is an in-process listener
// on its own thread that answers with the same pre-written reply every time; the client's Parlex hands out its
// endpoint without asking anybody. `wakeups` counts voluntary context switches per call over the whole process.
#include "Benchmarks/Support/RawRoundTrip.hpp"
#include "Benchmarks/Support/RunTask.hpp"
#include "Logger/FileLoggerImplementation.hpp"
#include "Logger/Logger.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/OSLog/UnifiedLogSink.hpp"
#include "Platform/XPC/Connection.hpp"
#include "Platform/XPC/Listener.hpp"
#include "XPCShared/EditorContent.hpp"
#include "XPCShared/JSONCoding.hpp"
#include "XPCShared/UpdatedContent.hpp"
#include "XPCShared/XPCExtensionService.hpp"
#include "XPCShared/XPCParlex.hpp"
#include "XPCShared/XPCServiceProtocol.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

namespace {

using benchsupport::runTask;

using xpcshared::EditorContent;
using xpcshared::UpdatedContent;
using Protocol = xpcshared::XPCServiceProtocol;

constexpr int lineCount = 10'000;
constexpr std::int64_t insertedAt = lineCount / 2;

// A line of code of about 50 bytes, a little different on every line, with the odd character JSON must escape.
std::string codeLine(int index) {
    std::string line = "    let value" + std::to_string(index) + " = compute(\"item\", " + std::to_string(index * 7) +
                       ")\t// note";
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
    editor.cursorPosition = {insertedAt, 12};
    editor.cursorOffset = insertedAt * 50 + 12;
    editor.selections = {EditorContent::Selection({insertedAt, 12}, {insertedAt, 12})};
    editor.tabSize = 4;
    editor.indentSize = 4;
    editor.usesTabsForIndentation = false;

    // What a suggestion answers: the whole new text, the selection after the inserted lines, and the insertion.
    std::vector<std::string> suggestion = {"    if value" + std::to_string(insertedAt) + " > limit {\n",
                                           "        return fallback(value" + std::to_string(insertedAt) + ")\n",
                                           "    }\n"};
    UpdatedContent& updated = made.reply;
    for (int index = 0; index < lineCount; ++index) {
        if (index == insertedAt) {
            for (const std::string& line : suggestion) {
                updated.content += line;
            }
        }
        updated.content += editor.lines[static_cast<std::size_t>(index)];
    }
    updated.newSelection = SuggestionBasic::CursorRange({insertedAt + 3, 0}, {insertedAt + 3, 0});
    updated.modifications = {SuggestionBasic::Modification::inserted(insertedAt, suggestion)};

    made.requestBytes = platform::xpc::Data(platform::json::encode(editor));
    made.replyBytes = platform::xpc::Data(xpcshared::encodeJSON(updated));
    return made;
}

const Payloads& payloads() {
    static const Payloads made = makePayloads();
    return made;
}

// The extension service's side: every suggestion call is answered with the same reply bytes, without reading the
// request, so that the figure is the client's road and the transport, not a service's work.
class FixedReplyService final : public platform::xpc::ExportedObject {
public:
    void handle(std::string_view selector, platform::xpc::Arguments, platform::xpc::ReplyToken reply) override {
        if (selector == Protocol::getSuggestedCodeSelector) {
            reply.reply({payloads().replyBytes, platform::xpc::Value()});
        }
    }
};

class FixedReplyDelegate final : public platform::xpc::ListenerDelegate {
public:
    bool shouldAcceptNewConnection(const platform::xpc::Listener&, const platform::xpc::Connection& connection) override {
        connection.setExportedInterface(Protocol::interface());
        connection.setExportedObject(std::make_shared<FixedReplyService>());
        connection.resume();
        return true;
    }
};

// The anonymous listener and the thread its connections run on. Owned by main.
class InProcessService {
public:
    InProcessService()
        : guard_(boost::asio::make_work_guard(io_)), listener_(platform::xpc::Listener::anonymous(io_.get_executor())),
          delegate_(std::make_shared<FixedReplyDelegate>()), thread_([this] { io_.run(); }) {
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
    std::shared_ptr<FixedReplyDelegate> delegate_;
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
    const logger::Logger* logger = nullptr;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_PartEncode(benchmark::State& state) {
    for (auto _ : state) {
        platform::xpc::Data bytes(platform::json::encode(payloads().request));
        benchmark::DoNotOptimize(bytes.bytes());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payloads().requestBytes.size()));
}
BENCHMARK(BM_PartEncode)->Name("SuggestedCode/PartEncode")->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PartDecode(benchmark::State& state) {
    for (auto _ : state) {
        auto updated = xpcshared::decodeJSON<UpdatedContent>(payloads().replyBytes.span());
        benchmark::DoNotOptimize(updated.content.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payloads().replyBytes.size()));
}
BENCHMARK(BM_PartDecode)->Name("SuggestedCode/PartDecode")->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PartXPCCall(benchmark::State& state) {
    const auto connection = platform::xpc::Connection::endpoint(setup().service->endpoint());
    connection.setRemoteObjectInterface(Protocol::interface());
    connection.resume();
    std::atomic<int> answered{0};
    std::atomic<bool> failed{false};
    const auto proxy = connection.remoteObjectProxyWithErrorHandler([&](const platform::NSErrorValue&) {
        failed = true;
        answered.fetch_add(1);
        answered.notify_one();
    });
    int expected = 0;
    auto once = [&] {
        proxy.call(Protocol::getSuggestedCodeSelector, {payloads().requestBytes}, [&](platform::xpc::Arguments) {
            answered.fetch_add(1);
            answered.notify_one();
        });
        ++expected;
        for (int seen = answered.load(); seen < expected; seen = answered.load()) {
            answered.wait(seen);
        }
    };
    once(); // connects
    const long before = benchsupport::voluntarySwitches();
    for (auto _ : state) {
        once();
    }
    state.counters["wakeups"] =
        static_cast<double>(benchsupport::voluntarySwitches() - before) / static_cast<double>(state.iterations());
    if (failed) {
        state.SkipWithError("the call failed");
    }
    connection.invalidate();
}
BENCHMARK(BM_PartXPCCall)->Name("SuggestedCode/PartXPCCall")->UseRealTime()->Unit(benchmark::kMicrosecond);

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
            if (!updated || updated->modifications.size() != 1) {
                throw std::runtime_error("not the fixed reply");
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    int status = 0;
    try {
        const auto& made = payloads();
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
    return status;
}
