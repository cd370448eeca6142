/*
 * Sends sixteen XPC calls in the constructor, choosing the kind by index modulo 4, and lets wait
 * block until each has reported through its reply block or its error handler. Every handler holds
 * a shared_ptr copy of one State, so an outcome that comes late still finds its counters after the
 * batch is gone. State counts only the first outcome of each index and turns any later one into a
 * repeat. It fulfils a promise when the sixteenth distinct call ends, which is what wait watches.
 */
#include "RawCallBatch.hpp"

#include "Platform/Foundation/Json.hpp"
#include "Tests/Tool/XPCShared/EndToEnd/ExtensionServiceEndToEndTest.hpp"
#include "XPCShared/ParlexXPCServiceProtocol.hpp"
#include "XPCShared/XPCRequestNotHandledError.hpp"
#include "XPCShared/XPCServiceProtocol.hpp"

#include <array>
#include <future>
#include <mutex>

namespace parlex::soak {

using platform::xpc::Arguments;
using platform::xpc::Connection;
using platform::xpc::Data;
using platform::xpc::Kind;
using Protocol = xpcshared::XPCServiceProtocol;

struct RawCallBatch::State {
    // One counter per call index; the first fetch_add on an index returns 0, and any other value
    // marks a second ending of that call.
    std::array<std::atomic<int>, size> outcomes{};
    std::atomic<int> ended{0};
    std::atomic<int> unexpected{0};
    std::shared_ptr<std::atomic<int>> repeats;
    std::promise<void> allEnded;
    std::mutex mutex;
    std::string firstProblem;

    // One outcome of call `index`: `problem` is empty when it was the expected one.
    void end(int index, const std::string& problem) {
        // A reply followed by an error handler for index 5 makes the second call see 1, so it only
        // bumps the shared repeats and neither counts as unexpected nor advances ended.
        if (outcomes[static_cast<std::size_t>(index)].fetch_add(1) != 0) {
            repeats->fetch_add(1);
            return;
        }
        if (!problem.empty()) {
            unexpected.fetch_add(1);
            // Only firstProblem needs the lock; handlers run on both connections' strands at once,
            // and the counters are atomic.
            const std::lock_guard lock(mutex);
            if (firstProblem.empty()) {
                firstProblem = problem;
            }
        }
        // fetch_add returns the old value, so the sixteenth first ending sees 15, and 15 + 1 ==
        // size sets the promise once; repeats return earlier and never reach this.
        if (ended.fetch_add(1) + 1 == size) {
            allEnded.set_value();
        }
    }
};

namespace {

const Data& markedErrorContent() {
    // Function-local static: encoded on first use and shared by every later batch.
    static const Data data(platform::json::encode(xpcshared::endtoend::sampleEditorContent("stand-in:error")));
    return data;
}

std::string expectError(const Arguments& values, std::size_t at, const std::string& domain) {
    // Any reply whose argument at `at` is not an error of that domain, including a success, is a
    // problem.
    if (values[at].kind() != Kind::error || values[at].error().domain() != domain) {
        return "a reply without the error of " + domain;
    }
    return "";
}

} // namespace

RawCallBatch::RawCallBatch(const Connection& parlex, const Connection& standIn,
                           std::shared_ptr<std::atomic<int>> repeats)
    : state_(std::make_shared<State>()) {
    state_->repeats = std::move(repeats);
    for (int index = 0; index < size; ++index) {
        const Connection& connection = index % 4 == 0 ? parlex : standIn;
        const auto proxy =
            connection.remoteObjectProxyWithErrorHandler([state = state_, index](const platform::NSErrorValue& error) {
                state->end(index, "the connection failed the call: " + std::to_string(error.code()));
            });
        const auto state = state_;
        switch (index % 4) {
        case 0:
            proxy.call(xpcshared::ParlexXPCServiceProtocol::launchExtensionServiceIfNeededSelector, {},
                       [state, index](Arguments values) {
                           state->end(index, values[0].isAbsent() ? "Parlex handed out no endpoint" : "");
                       });
            break;
        case 1:
            proxy.call(Protocol::getXPCServiceVersionSelector, {}, [state, index](Arguments values) {
                state->end(index, values[0].text() == "0.1.0" && values[1].text() == "1" ? "" : "another version");
            });
            break;
        case 2:
            proxy.call(Protocol::getSuggestedCodeSelector, {markedErrorContent()}, [state, index](Arguments values) {
                state->end(index, expectError(values, 1, "StandInExtensionService"));
            });
            break;
        default:
            // A typed request named "Unknown" must come back with the request-not-handled error at
            // reply index 1.
            proxy.call(Protocol::sendSelector, {"Unknown", Data(std::string("{}"))}, [state, index](Arguments values) {
                state->end(index, expectError(values, 1, xpcshared::XPCRequestNotHandledError().domain()));
            });
            break;
        }
    }
}

RawCallBatch::Outcome RawCallBatch::wait(std::chrono::milliseconds safetyNet) {
    Outcome outcome;
    // The counts are read whether or not the promise became ready, so a batch cut off by the
    // safety net still reports the problems seen so far.
    outcome.complete = state_->allEnded.get_future().wait_for(safetyNet) == std::future_status::ready;
    outcome.unexpected = state_->unexpected.load();
    const std::lock_guard lock(state_->mutex);
    outcome.firstProblem = state_->firstProblem;
    return outcome;
}

Connection RawCallBatch::connectToParlex(const std::string& serviceName) {
    const Connection connection = Connection::machService(serviceName);
    connection.setRemoteObjectInterface(xpcshared::ParlexXPCServiceProtocol::interface());
    // Resumed before being returned, so the caller can send on it at once.
    connection.resume();
    return connection;
}

Connection RawCallBatch::connectToStandIn(const platform::xpc::Endpoint& endpoint) {
    const Connection connection = Connection::endpoint(endpoint);
    connection.setRemoteObjectInterface(Protocol::interface());
    connection.resume();
    return connection;
}

} // namespace parlex::soak
