#pragma once
// What the end-to-end tests of the extension service client share: a world with the real parlex and the stand-in
// extension service application (Tests/Fixtures/ExtensionServiceApp), a client on a Parlex client the test observes,
// and running its calls to their end with a safety net.
#include "ObservedParlex.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Tests/Parlex/EndToEnd/Harness/ParlexWorld.hpp"
#include "Tests/Platform/Runtime/RuntimeTestSupport.hpp"
#include "Tests/Tool/XPCShared/CallRunning.hpp"
#include "XPCShared/EditorContent.hpp"
#include "XPCShared/UpdatedContent.hpp"
#include "XPCShared/XPCExtensionService.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace xpcshared::endtoend {

// Real processes on a machine that may be busy: a longer safety net than in-process tests.
inline constexpr std::chrono::seconds safetyNet{20};

using Client = std::shared_ptr<XPCExtensionService>;

// Runs `makeBody()` as a task on the global pool and gives its value, or rethrows what it threw. Fails the test and
// throws when nothing came within the safety net.
template <typename MakeBody> auto run(MakeBody makeBody) {
    return platform::test::awaitTask(std::move(makeBody), safetyNet);
}

// What the call started earlier threw, once it has ended (null, and a test failure, when it returned or did not end
// within the safety net).
template <typename T> std::exception_ptr failureOfStarted(platform::test::TaskOutcome<T>& outcome) {
    if (!platform::test::isReady(outcome, safetyNet)) {
        ADD_FAILURE() << "no outcome within the safety net";
        return nullptr;
    }
    try {
        outcome.get();
    } catch (...) {
        return std::current_exception();
    }
    ADD_FAILURE() << "the call did not fail";
    return nullptr;
}

// What the call threw (null, and a test failure, when it returned).
template <typename MakeBody> std::exception_ptr failureOf(MakeBody makeBody) {
    auto [task, outcome] = platform::test::startTask(platform::globalExecutor(), std::move(makeBody));
    return failureOfStarted(outcome);
}

using xpcshared::testing::errorAs;

// The error an xpcServiceError wraps; null (and a test failure) when `failure` is anything else.
std::exception_ptr wrappedByXPCServiceError(const std::exception_ptr& failure);

// Polls `condition` every few milliseconds; false once the safety net has passed.
bool eventually(const std::function<bool()>& condition);

// A three-line Swift function with the cursor on its indented empty second line, (1, 4); `marker`, when given, is
// added as a comment line at the end, to tell the stand-in how to answer.
EditorContent sampleEditorContent(std::string_view marker = {});
// What the stand-in answers to a suggestion method of that label for sampleEditorContent(marker).
UpdatedContent expectedSuggestion(std::string_view label, std::string_view marker = {});

// The fixture of these tests: a world of its own (its parlex is started by the test, when it wants one) and a client
// of the extension service that has opened nothing yet. One per test, used on the test's thread; the world ends the
// processes that the test started, by their ids.
class ExtensionServiceEndToEndTest : public ::testing::Test {
protected:
    ExtensionServiceEndToEndTest();

    // Whether the client has let go of its connection (read on XPCServiceActor), as it does once the wrapper has
    // reported the connection's end. Until then a call still uses the connection that went away.
    static bool holdsNoConnection(const Client& client);
    // Calls the client until the stand-in answers (until it has started and registered, Parlex hands out no
    // endpoint) and returns the process id of the one instance that runs.
    int connect(const Client& client);
    // The messages the stand-in with that process id logged so far, in order.
    std::vector<std::string> standInLog(int processIdentifier) const;
    // How often it logged `message`, once that is at least `atLeast` (the lines reach the file in the background).
    int standInLogCount(int processIdentifier, std::string_view message, int atLeast = 1) const;

    parlex::endtoend::ParlexWorld world;
    const logger::Logger& logger;
    // Opens nothing until the first call.
    std::shared_ptr<ObservedParlex> parlex;
    Client client;
};

} // namespace xpcshared::endtoend
