#pragma once
// What the tests of the extension service client share: an in-process extension service on an anonymous listener
// that serves the whole interface with deterministic answers (and whatever else a test tells it), a stand-in for
// the Parlex client whose answers the test scripts, and running coroutines to their end with a safety net.
#include "Logger/Logger.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Platform/Runtime/FirstEvent.hpp"
#include "Platform/Runtime/Task.hpp"
#include "Platform/XPC/Connection.hpp"
#include "Platform/XPC/Listener.hpp"
#include "Tests/Platform/Runtime/RuntimeTestSupport.hpp"
#include "Tests/Support/Eventually.hpp"
#include "Tests/Support/RecordingLogSink.hpp"
#include "Tests/Support/TemporaryDirectory.hpp"
#include "Tests/Tool/XPCShared/CallRunning.hpp"
#include "XPCShared/XPCExtensionService.hpp"
#include "XPCShared/XPCParlex.hpp"

#include <boost/asio/awaitable.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace extensionservicetest {

using xpcshared::testing::safetyNet;

// One call the extension service received.
struct ReceivedCall {
    std::string selector;
    platform::xpc::Arguments arguments;
    // Which accepted connection it came on, counted from 0.
    int connection = 0;
};

// The extension service application's side of the interface, in process. By default it answers every method:
//  - the suggestion methods with an UpdatedContent whose content is the selector (for customCommand, the
//    identifier, a colon and the selector), the selection [0, 0]-[0, 1] and one inserted line "// suggestion\n";
//  - version "1.0.0" build "42"; the permissions with accessibilityRawValue / extensionRawValue;
//  - getXcodeInspectorData with {"activeWorkspaceURL":"file:///w"};
//  - the typed requests through their handle(), OpenExtensionManager with NoResponse, GetExtensionSuggestionServices
//    with one service ("dev.brennick.suggestion", "Suggestion"), anything else with XPCRequestNotHandledError;
//  - the methods whose reply takes only an error, and those whose reply takes nothing, at once.
// A test may take a call over first with `respond`. Owned by the test; the listener holds it weakly. Any thread.
class FakeExtensionService : public platform::xpc::ListenerDelegate,
                             public std::enable_shared_from_this<FakeExtensionService> {
public:
    // Return true when the call was dealt with (answered, kept or dropped); false leaves it to the default.
    using Responder = std::function<bool(const ReceivedCall& call, platform::xpc::ReplyToken& reply)>;

    static std::shared_ptr<FakeExtensionService> start();
    ~FakeExtensionService() override;

    platform::xpc::Endpoint endpoint() const { return listener_->endpoint(); }
    const platform::xpc::Listener& listener() const { return *listener_; }

    void setResponder(Responder responder);
    std::vector<ReceivedCall> calls() const;
    // Connections accepted so far, and how many of them have ended.
    int accepted() const;
    int ended() const { return ended_->load(); }
    // Ends every accepted connection, as a service that quits or crashes does.
    void dropConnections();
    // Keeps a reply token unanswered until the test answers it or the service goes.
    void hold(platform::xpc::ReplyToken reply);
    // The tokens kept so far, handed to the test.
    std::vector<platform::xpc::ReplyToken> takeHeld();

    std::atomic<std::int64_t> accessibilityRawValue{1};
    std::atomic<std::int64_t> extensionRawValue{2};

    bool shouldAcceptNewConnection(const platform::xpc::Listener& listener,
                                   const platform::xpc::Connection& connection) override;

    void receive(ReceivedCall call, platform::xpc::ReplyToken reply);

private:
    FakeExtensionService() = default;
    void answerByDefault(const ReceivedCall& call, platform::xpc::ReplyToken reply);

    std::optional<platform::xpc::Listener> listener_;
    mutable std::mutex mutex_;
    Responder responder_;
    std::vector<ReceivedCall> calls_;
    std::vector<platform::xpc::Connection> connections_;
    std::vector<platform::xpc::ReplyToken> held_;
    std::shared_ptr<std::atomic<int>> ended_ = std::make_shared<std::atomic<int>>(0);
};

// The Parlex client as the test wants it: it hands out the endpoint it was given (or none), fails when told to, or
// keeps each request waiting until the test answers it. Counts the requests. Never reaches a real Parlex.
class FakeParlex : public xpcshared::XPCParlex {
public:
    explicit FakeParlex(const logger::Logger& logger);

    boost::asio::awaitable<std::optional<platform::xpc::Endpoint>> launchExtensionServiceIfNeeded() override;

    void setEndpoint(std::optional<platform::xpc::Endpoint> endpoint);
    // Each request fails with XPCParlexError::xpcServiceError wrapping a connection error.
    void setFails(bool fails) { fails_.store(fails); }
    // Requests wait until answered with answerWaiting().
    void setHoldsRequests(bool holds) { holds_.store(holds); }
    int waiting() const;
    // Answers the oldest waiting request with the endpoint it was given (or none).
    void answerWaiting(std::optional<platform::xpc::Endpoint> endpoint);
    int requests() const { return requests_.load(); }

private:
    using Answer = std::optional<platform::xpc::Endpoint>;
    mutable std::mutex mutex_;
    Answer endpoint_;
    std::vector<platform::FirstEvent<Answer>::Producer> waiting_;
    std::atomic<bool> fails_{false};
    std::atomic<bool> holds_{false};
    std::atomic<int> requests_{0};
};

// A client on a fake Parlex with an extension service behind it, and a logger that records.
class ExtensionServiceTest : public ::testing::Test {
protected:
    ExtensionServiceTest();
    ~ExtensionServiceTest() override;

    std::vector<platform::RecordingLogSink::Entry> logEntries() const { return sink->entries(); }
    // The client's wrapper, read on XPCServiceActor.
    std::shared_ptr<xpcshared::XPCService> currentService() const;

    platform::TemporaryDirectory folder{"xpc-ext"};
    std::shared_ptr<platform::RecordingLogSink> sink = std::make_shared<platform::RecordingLogSink>();
    // Lives as long as the test binary: the connections a test let go of may still log a moment later.
    const logger::Logger& logger;
    std::shared_ptr<FakeExtensionService> extension = FakeExtensionService::start();
    std::shared_ptr<FakeParlex> parlex;
    std::shared_ptr<xpcshared::XPCExtensionService> client;
};

using xpcshared::testing::await;
using xpcshared::testing::run;
using xpcshared::testing::spawn;

// What a call threw (null when it returned).
template <typename T> std::exception_ptr failureOf(std::function<boost::asio::awaitable<T>()> make) {
    auto future = spawn<T>(std::move(make));
    try {
        await(future);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The error of that type that `failure` holds; fails the test (and gives nothing) when it holds another.
template <typename E> std::optional<E> errorAs(const std::exception_ptr& failure) {
    if (!failure) {
        ADD_FAILURE() << "the call did not fail";
        return std::nullopt;
    }
    return xpcshared::testing::errorAs<E>(failure);
}

// The error an xpcServiceError wraps, or null (and a test failure) when `failure` is anything else.
std::exception_ptr wrappedByXPCServiceError(const std::exception_ptr& failure);

using platform::eventually;

// An editor content for the suggestion calls.
xpcshared::EditorContent sampleEditorContent();

} // namespace extensionservicetest
