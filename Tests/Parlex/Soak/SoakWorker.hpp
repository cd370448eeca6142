#pragma once
#include "MixedCalls.hpp"
#include "Platform/XPC/Connection.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace parlex::soak {

// One client of the soak: either a pair of clients of its own making the mixed calls one after another (each to its
// end, checking its outcome), or a pair of raw connections sending bursts of calls (RawCallBatch). It counts what it
// did; a call with no outcome within the safety net is a lost reply, and the worker stops there. Made on the test
// thread, then stepped by one thread only; its counts may be read by any thread once that thread has stopped.
class SoakWorker {
public:
    struct Tally {
        long calls = 0;
        long unexpected = 0;
        long lost = 0;
        std::string firstProblem;
    };

    static std::unique_ptr<SoakWorker> clients(SoakClients clients, std::size_t firstCall);
    static std::unique_ptr<SoakWorker> raw(platform::xpc::Connection parlex, platform::xpc::Connection standIn,
                                           std::shared_ptr<std::atomic<int>> repeats);
    ~SoakWorker();

    // One call (or one burst). False once a reply was lost: stepping on would only pile up more.
    bool step(std::chrono::milliseconds safetyNet);
    const Tally& tally() const { return tally_; }

private:
    SoakWorker() = default;
    void note(const std::string& problem);

    std::optional<SoakClients> clients_;
    std::size_t next_ = 0;
    std::optional<platform::xpc::Connection> parlex_;
    std::optional<platform::xpc::Connection> standIn_;
    std::shared_ptr<std::atomic<int>> repeats_;
    Tally tally_;
};

} // namespace parlex::soak
