/*
 * Runs both kinds of worker behind one step. A raw worker, recognised by holding connections,
 * sends one RawCallBatch per step and waits for it; a client worker runs the next entry of
 * mixedCalls as a task on the global executor and waits for its text. Each step adds to the tally,
 * and a step with no outcome within the safety net counts as lost and returns false.
 */
#include "SoakWorker.hpp"

#include "RawCallBatch.hpp"
#include "Tests/Platform/Runtime/RuntimeTestSupport.hpp"

namespace parlex::soak {

std::unique_ptr<SoakWorker> SoakWorker::clients(SoakClients clients, std::size_t firstCall) {
    std::unique_ptr<SoakWorker> worker(new SoakWorker());
    worker->clients_ = std::move(clients);
    // Where in the mixed list this worker starts; the list index wraps, so different offsets
    // spread workers over different calls.
    worker->next_ = firstCall;
    return worker;
}

std::unique_ptr<SoakWorker> SoakWorker::raw(platform::xpc::Connection parlex, platform::xpc::Connection standIn,
                                            std::shared_ptr<std::atomic<int>> repeats) {
    std::unique_ptr<SoakWorker> worker(new SoakWorker());
    worker->parlex_ = std::move(parlex);
    worker->standIn_ = std::move(standIn);
    worker->repeats_ = std::move(repeats);
    return worker;
}

SoakWorker::~SoakWorker() {
    // raw sets both connections together, so checking parlex_ also covers standIn_; client workers
    // have neither.
    if (parlex_) {
        parlex_->invalidate();
        standIn_->invalidate();
    }
}

void SoakWorker::note(const std::string& problem) {
    ++tally_.unexpected;
    if (tally_.firstProblem.empty()) {
        tally_.firstProblem = problem;
    }
}

bool SoakWorker::step(std::chrono::milliseconds safetyNet) {
    if (parlex_) {
        RawCallBatch batch(*parlex_, *standIn_, repeats_);
        const RawCallBatch::Outcome outcome = batch.wait(safetyNet);
        if (!outcome.complete) {
            ++tally_.lost;
            note("a burst of raw calls did not end within the safety net");
            return false;
        }
        tally_.calls += RawCallBatch::size;
        // The batch keeps only its first problem, so every unexpected call in it is noted with
        // that same text.
        for (int index = 0; index < outcome.unexpected; ++index) {
            note("raw call: " + outcome.firstProblem);
        }
        return true;
    }
    const auto& calls = mixedCalls();
    // next_ wraps over the list: on a list of 8 entries, a worker started at 10 runs entry 2, then
    // 3.
    const MixedCall& call = calls[next_++ % calls.size()];
    auto [task, future] = platform::test::startTask(platform::globalExecutor(),
                                                    [&call, clients = *clients_] { return call.run(clients); });
    if (!platform::test::isReady(future, safetyNet)) {
        ++tally_.lost;
        note(call.name + ": no outcome within the safety net");
        return false;
    }
    ++tally_.calls;
    try {
        const std::string problem = future.get();
        if (!problem.empty()) {
            note(call.name + ": " + problem);
        }
    } catch (const std::exception& error) {
        // An exception from the call counts as unexpected, not lost, and the worker goes on.
        note(call.name + ": threw " + error.what());
    }
    return true;
}

} // namespace parlex::soak
