// What logging costs: the caller's time for one Logger::info, and how many lines per second reach the log file,
// each beside one write(2) per line (what a synchronous logger pays at least) and spdlog's asynchronous logger
// writing the same lines.
//
// Names follow scripts/benchmark-report.py: "<group>/<variant>", and the variant that starts with "Baseline" is
// the one the others of its group are compared with.
#include "Logger/FileLoggerImplementation.hpp"
#include "Logger/Logger.hpp"
#include "Platform/Foundation/DateFormatter.hpp"
#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/OSLog/JournalLogSink.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/datagram_protocol.hpp>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Below the rotation size, so every line of a run stays in one file and none is dropped.
constexpr int kLinesPerRun = 40'000;
// A typical message; with the date, level, category and pid its line is about 118 bytes.
constexpr std::string_view kMessage = "Handled request 4711 for workspace /home/user/project in 3 ms";

class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device random;
        path_ = fs::temp_directory_path() / ("quillon-bench-" + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code error;
        fs::remove_all(path_, error);
    }
    std::string path() const { return path_.string(); }
    std::string file(std::string_view name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

std::string sampleLine() {
    const platform::DateFormatter dates("yyyy-MM-dd'T'HH:mm:ss.SSSZZZZZ", "en_US_POSIX");
    std::string line = "[";
    dates.appendString(line, std::chrono::system_clock::now());
    line.append("] [info] [Bench] [4242] ").append(kMessage).append("\n");
    return line;
}

std::uint64_t linesIn(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return static_cast<std::uint64_t>(
        std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), '\n'));
}

// The median and 99th percentile of every 16th call, timed one by one.
class CallSampler {
public:
    template <typename Call> void run(benchmark::State& state, Call&& call) {
        samples_.reserve(static_cast<std::size_t>(state.max_iterations / 16 + 1));
        std::uint64_t index = 0;
        for (auto _ : state) {
            if ((index++ & 15) == 0) {
                const auto start = std::chrono::steady_clock::now();
                call();
                samples_.push_back(
                    std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
            } else {
                call();
            }
        }
    }
    void report(benchmark::State& state) {
        std::sort(samples_.begin(), samples_.end());
        if (!samples_.empty()) {
            state.counters["p50_ns"] = samples_[samples_.size() / 2];
            state.counters["p99_ns"] = samples_[samples_.size() * 99 / 100];
        }
    }

private:
    std::vector<double> samples_;
};

// --- The caller's cost of one call -------------------------------------------------------------------------------

void callerWrite2(benchmark::State& state) {
    ScratchFolder folder;
    const std::string line = sampleLine();
    const platform::FileHandle file = platform::FileSystem::openForAppending(folder.file("raw.log"));
    CallSampler sampler;
    sampler.run(state, [&] { platform::FileSystem::writeAll(file, line); });
    sampler.report(state);
    state.SetItemsProcessed(state.iterations());
}

void callerLogger(benchmark::State& state) {
    ScratchFolder folder;
    const auto writer = logger::FileLoggerImplementation::make(folder.path());
    // The process-wide sink: with no journal on the machine it drops entries at once.
    const logger::Logger log("dev.brennick.QuillonForXcode", "Bench", platform::UnifiedLogSink::system(), writer);
    CallSampler sampler;
    sampler.run(state, [&] { log.info(kMessage); });
    // After the timed loop: what is left for the writer is not the caller's cost.
    writer->drain(60s);
    sampler.report(state);
    state.SetItemsProcessed(state.iterations());
}

// A stand-in journal that reads and discards datagrams, so that the unified-log step does its full work.
class DiscardingJournal {
public:
    explicit DiscardingJournal(const std::string& path) : socket_(context_, Datagram::endpoint(path)) {
        receiveNext();
        thread_ = std::thread([this] { context_.run(); });
    }
    ~DiscardingJournal() {
        context_.stop();
        thread_.join();
    }

private:
    using Datagram = boost::asio::local::datagram_protocol;

    void receiveNext() {
        socket_.async_receive(boost::asio::buffer(buffer_), [this](boost::system::error_code error, std::size_t) {
            if (!error) {
                receiveNext();
            }
        });
    }

    boost::asio::io_context context_;
    Datagram::socket socket_;
    std::vector<char> buffer_ = std::vector<char>(1 << 16);
    std::thread thread_;
};

void callerLoggerWithJournal(benchmark::State& state) {
    ScratchFolder folder;
    DiscardingJournal journal(folder.file("journal.socket"));
    const auto sink = std::make_shared<platform::JournalLogSink>(folder.file("journal.socket"));
    const auto writer = logger::FileLoggerImplementation::make(folder.file("Logs"));
    const logger::Logger log("dev.brennick.QuillonForXcode", "Bench", sink, writer);
    CallSampler sampler;
    sampler.run(state, [&] { log.info(kMessage); });
    // After the timed loop: what is left for the writer is not the caller's cost.
    writer->drain(60s);
    sampler.report(state);
    state.SetItemsProcessed(state.iterations());
}

std::shared_ptr<spdlog::async_logger> makeSpdlog(const std::string& path,
                                                 const std::shared_ptr<spdlog::details::thread_pool>& pool) {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path);
    auto log =
        std::make_shared<spdlog::async_logger>("Bench", std::move(sink), pool, spdlog::async_overflow_policy::block);
    log->set_pattern("[%Y-%m-%dT%H:%M:%S.%e%z] [%l] [%n] [%P] %v");
    return log;
}

void callerSpdlogAsync(benchmark::State& state) {
    ScratchFolder folder;
    {
        // A queue large enough that the measured calls never wait for the writer thread.
        const auto pool = std::make_shared<spdlog::details::thread_pool>(kLinesPerRun + 1024, 1);
        const auto log = makeSpdlog(folder.file("spdlog.log"), pool);
        CallSampler sampler;
        sampler.run(state, [&] { log->info(kMessage); });
        sampler.report(state);
    } // the pool's thread finishes the queue and joins
    state.SetItemsProcessed(state.iterations());
}

// --- Lines per second that reach the file ------------------------------------------------------------------------

// Each run writes kLinesPerRun lines into a fresh folder; making and removing folders is not timed.
void throughputWrite2(benchmark::State& state) {
    const std::string line = sampleLine();
    std::optional<ScratchFolder> folder;
    for (auto _ : state) {
        state.PauseTiming();
        folder.reset();
        folder.emplace();
        state.ResumeTiming();
        const platform::FileHandle file = platform::FileSystem::openForAppending(folder->file("raw.log"));
        for (int index = 0; index < kLinesPerRun; ++index) {
            platform::FileSystem::writeAll(file, line);
        }
    }
    state.counters["lines_in_file"] = static_cast<double>(linesIn(folder->file("raw.log")));
    state.SetItemsProcessed(state.iterations() * kLinesPerRun);
}

void throughputLogger(benchmark::State& state) {
    std::uint64_t reached = 0;
    std::optional<ScratchFolder> folder;
    std::shared_ptr<logger::FileLoggerImplementation> writer;
    std::optional<logger::Logger> log;
    for (auto _ : state) {
        state.PauseTiming();
        if (writer) {
            reached += linesIn(writer->logPath());
        }
        log.reset();
        writer.reset();
        folder.reset();
        folder.emplace();
        writer = logger::FileLoggerImplementation::make(folder->path());
        log.emplace("dev.brennick.QuillonForXcode", "Bench", platform::UnifiedLogSink::system(), writer);
        state.ResumeTiming();
        for (int index = 0; index < kLinesPerRun; ++index) {
            log->info(kMessage);
        }
        if (!writer->drain(60s)) {
            state.SkipWithError("the writer did not finish");
        }
    }
    reached += linesIn(writer->logPath());
    // Only the lines that are in the file count.
    state.SetItemsProcessed(static_cast<std::int64_t>(reached));
    state.counters["lines_in_file"] = static_cast<double>(reached) / static_cast<double>(state.iterations());
}

void throughputSpdlogAsync(benchmark::State& state) {
    std::uint64_t reached = 0;
    std::optional<ScratchFolder> folder;
    for (auto _ : state) {
        state.PauseTiming();
        if (folder) {
            reached += linesIn(folder->file("spdlog.log"));
        }
        folder.reset();
        folder.emplace();
        const std::string path = folder->file("spdlog.log");
        state.ResumeTiming();
        {
            const auto pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
            const auto log = makeSpdlog(path, pool);
            for (int index = 0; index < kLinesPerRun; ++index) {
                log->info(kMessage);
            }
        } // waits until the pool's thread has written (and flushed) every line
    }
    reached += linesIn(folder->file("spdlog.log"));
    state.SetItemsProcessed(static_cast<std::int64_t>(reached));
    state.counters["lines_in_file"] = static_cast<double>(reached) / static_cast<double>(state.iterations());
}

constexpr int kRepetitions = 7;

BENCHMARK(callerWrite2)
    ->Name("LogCall/BaselineWrite2")
    ->Iterations(kLinesPerRun)
    ->Repetitions(kRepetitions)
    ->UseRealTime();
BENCHMARK(callerLogger)->Name("LogCall/LoggerInfo")->Iterations(kLinesPerRun)->Repetitions(kRepetitions)->UseRealTime();
BENCHMARK(callerLoggerWithJournal)
    ->Name("LogCall/LoggerInfoWithJournal")
    ->Iterations(kLinesPerRun)
    ->Repetitions(kRepetitions)
    ->UseRealTime();
BENCHMARK(callerSpdlogAsync)
    ->Name("LogCall/SpdlogAsync")
    ->Iterations(kLinesPerRun)
    ->Repetitions(kRepetitions)
    ->UseRealTime();

BENCHMARK(throughputWrite2)
    ->Name("LogFileThroughput/BaselineWrite2")
    ->Repetitions(kRepetitions)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(throughputLogger)
    ->Name("LogFileThroughput/LoggerInfo")
    ->Repetitions(kRepetitions)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(throughputSpdlogAsync)
    ->Name("LogFileThroughput/SpdlogAsync")
    ->Repetitions(kRepetitions)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
