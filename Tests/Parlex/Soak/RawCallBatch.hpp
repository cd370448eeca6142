#pragma once
#include "Platform/XPC/Connection.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace parlex::soak {

// A burst of calls sent at once, straight through the XPC layer's proxies (no client wrapper that would hide a
// second outcome), on a connection to Parlex and one to the stand-in: launch requests, versions, a suggestion the
// stand-in answers with an error, and a typed request it does not handle. Every call must end exactly once, and in
// its reply block with the expected values. Made and awaited by one worker thread; the handlers run on the
// connections' strands.
class RawCallBatch {
public:
    static constexpr int size = 16;

    struct Outcome {
        bool complete = false; // every call ended within the safety net
        int unexpected = 0;    // calls that ended otherwise than expected
        std::string firstProblem;
    };

    // Sends the calls. A call that ends a second time is counted in `repeats`, whenever that happens.
    RawCallBatch(const platform::xpc::Connection& parlex, const platform::xpc::Connection& standIn,
                 std::shared_ptr<std::atomic<int>> repeats);
    RawCallBatch(const RawCallBatch&) = delete;
    RawCallBatch& operator=(const RawCallBatch&) = delete;

    Outcome wait(std::chrono::milliseconds safetyNet);

    // The connections a raw worker holds, configured and resumed.
    static platform::xpc::Connection connectToParlex(const std::string& serviceName);
    static platform::xpc::Connection connectToStandIn(const platform::xpc::Endpoint& endpoint);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace parlex::soak
