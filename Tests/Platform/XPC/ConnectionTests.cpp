/*
 * Runs client Connections against a Listener in the same process, over named mach services and
 * anonymous endpoints, and checks calls, replies, errors, handlers and descriptors. Each fixture
 * makes a temporary runtime directory and then a listener on "svc" whose delegate records accepted
 * connections and exposes the exported service. client() builds a connection to that listener with
 * the test interface. Helpers send calls and wait (callAndWait, callLater), log handler events
 * (watch, callLogged), and poll or settle, so most checks read delegate counts or event logs after
 * asynchronous work has run.
 */
#include "Platform/Runtime/FirstEvent.hpp"
#include "Platform/Runtime/Task.hpp"
#include "Platform/XPC/XPCError.hpp"
#include "Tests/Platform/XPC/XPCTestSupport.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <future>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

using namespace platform::xpc;
using namespace xpctest;

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        listener.setDelegate(delegate);
        listener.resume();
    }
    void TearDown() override { listener.invalidate(); }

    // With resume false the caller must call resume() itself before the connection's messages go
    // out.
    Connection client(bool resume = true) const {
        const Connection connection = Connection::machService("svc");
        connection.setRemoteObjectInterface(testInterface());
        if (resume) {
            connection.resume();
        }
        return connection;
    }

    // Declared before the listener, so it is constructed first and destroyed last.
    TemporaryRuntimeDirectory runtime;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    Listener listener = Listener::machService("svc");
};

TEST_F(ConnectionTest, CallsAndRepliesCarryEveryKindOfValue) {
    const Listener other = Listener::anonymous();
    const Connection connection = client();
    // One argument of each value kind. The Data string is built with an explicit length of 10 so
    // its embedded NUL is kept, and the last argument is an absent Value.
    const Arguments sent = {true,
                            std::int64_t{-42},
                            "text \u2019",
                            Data(std::string("bytes\0here", 10)),
                            other.endpoint(),
                            platform::NSErrorValue("Domain", 7, "description"),
                            Value()};
    const Arguments received = replyOf(callAndWait(connection, "everyKind:withReply:", sent));
    ASSERT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received[0].boolean());
    EXPECT_EQ(received[1].integer(), -42);
    EXPECT_EQ(received[2].text(), "text \u2019");
    EXPECT_EQ(received[3].data().view(), std::string_view("bytes\0here", 10));
    // Endpoints are compared with == rather than by handle, because a received endpoint has a
    // descriptor of its own.
    EXPECT_TRUE(received[4].endpoint() == other.endpoint());
    EXPECT_EQ(received[5].error().domain(), "Domain");
    EXPECT_EQ(received[5].error().code(), 7);
    EXPECT_EQ(received[5].error().localizedDescription(), "description");
    EXPECT_TRUE(received[6].isAbsent());
    connection.invalidate();
}

TEST_F(ConnectionTest, CallsReachTheExportedObjectInTheOrderTheyWereSent) {
    const Connection connection = client();
    std::vector<PendingOutcome> outcomes;
    std::vector<std::string> sent;
    // All 300 calls are queued before any reply is awaited, so order is tested with many calls in
    // flight.
    for (int index = 0; index < 300; ++index) {
        sent.push_back(std::to_string(index));
        outcomes.push_back(callLater(connection, "echo:withReply:", {sent.back()}));
    }
    for (int index = 0; index < 300; ++index) {
        EXPECT_EQ(replyOf(outcomes[static_cast<std::size_t>(index)].wait()).at(0).text(),
                  sent[static_cast<std::size_t>(index)]);
    }
    // echoed() records what the service saw, in arrival order, which must match the order sent.
    EXPECT_EQ(delegate->service->echoed(), sent);
    connection.invalidate();
}

TEST_F(ConnectionTest, CallsFromSeveralThreadsAsTheConnectionIsMadeAreEachAnsweredOnce) {
    // The first call connects (and is held, so that no reply wakes the connection meanwhile); the moment it has
    // connected, other threads send calls large enough to fill the socket, so that they start waiting to write while
    // the connection's strand starts waiting to read.
    const Connection connection = client();
    const PendingOutcome first = callLater(connection, "holdReply:withReply:", {1});
    constexpr int threadCount = 4;
    // 2 MiB per message, far more than a socket buffer holds.
    const std::size_t largeSize = 2 * 1024 * 1024;
    std::vector<PendingOutcome> large(threadCount), small(threadCount);
    std::vector<std::thread> threads;
    for (int index = 0; index < threadCount; ++index) {
        threads.emplace_back([&, index] {
            // The payload is built before the spin so each thread sends the moment the connection
            // exists.
            Data data(std::string(largeSize, 'l'));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // processIdentifier stays 0 until connected, so this spins until the first call has
            // connected or 5 seconds pass.
            while (connection.processIdentifier() == 0 && std::chrono::steady_clock::now() < deadline) {
            }
            large[static_cast<std::size_t>(index)] = callLater(connection, "sizeOfData:withReply:", {std::move(data)});
            small[static_cast<std::size_t>(index)] = callLater(connection, "echo:withReply:", {std::to_string(index)});
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int index = 0; index < threadCount; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(replyOf(large[static_cast<std::size_t>(index)].wait()).at(0).integer(),
                  static_cast<std::int64_t>(largeSize));
        EXPECT_EQ(replyOf(small[static_cast<std::size_t>(index)].wait()).at(0).text(), std::to_string(index));
    }
    // The first call is released only after every other call was answered, so none of them waited
    // behind it.
    EXPECT_TRUE(delegate->service->answerHeld(1, 10));
    EXPECT_EQ(replyOf(first.wait()).at(0).integer(), 10);
    // Every thread's calls went over the one connection the listener accepted.
    EXPECT_EQ(delegate->offered(), 1);
    connection.invalidate();
}

TEST_F(ConnectionTest, RepliesMayComeLaterFromAnotherThreadAndEachReachesItsOwnCall) {
    const Connection connection = client();
    const PendingOutcome first = callLater(connection, "holdReply:withReply:", {1});
    const PendingOutcome second = callLater(connection, "holdReply:withReply:", {2});
    // Both calls must be held by the service before either is answered.
    ASSERT_TRUE(eventually([&] { return delegate->service->heldCount() == 2; }));
    // Answering the later call first, from another thread, resolves only its own outcome; the
    // first stays pending until it is answered too.
    std::thread([&] { EXPECT_TRUE(delegate->service->answerHeld(2, 20)); }).join();
    EXPECT_EQ(replyOf(second.wait()).at(0).integer(), 20);
    EXPECT_FALSE(first.ready());
    EXPECT_TRUE(delegate->service->answerHeld(1, 10));
    EXPECT_EQ(replyOf(first.wait()).at(0).integer(), 10);
    connection.invalidate();
}

TEST_F(ConnectionTest, AReplyTokenDroppedUnansweredFailsItsCallWithReplyInvalid) {
    const Connection connection = client();
    // The service drops the reply block without calling it.
    const Outcome outcome = callAndWait(connection, "dropReplyWithReply:", {});
    ASSERT_EQ(errorCode(outcome), NSXPCConnectionReplyInvalid);
    const auto& error = std::get<platform::NSErrorValue>(outcome);
    EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
    EXPECT_EQ(error.localizedDescription(), "Couldn\u2019t communicate with a helper application.");
    // The connection itself is fine.
    EXPECT_EQ(replyOf(callAndWait(connection, "echo:withReply:", {"still here"})).at(0).text(), "still here");
    connection.invalidate();
}

TEST_F(ConnectionTest, CallsThatDoNotFitTheInterfaceThrowAndRunNoHandler) {
    const Connection connection = client();
    std::atomic<int> handlers{0};
    // The error handler and every reply handler bump the same counter, so any handler that runs at
    // all shows at the end.
    const Proxy proxy =
        connection.remoteObjectProxyWithErrorHandler([&](const platform::NSErrorValue&) { ++handlers; });
    const struct {
        const char* what;
        std::string selector;
        Arguments arguments;
    } cases[] = {
        {"unknown selector", "launchMissilesWithReply:", {}},
        {"wrong kind", "echo:withReply:", {std::int64_t{1}}},
        {"too few", "echo:withReply:", {}},
        {"too many", "echo:withReply:", {"a", "b"}},
        {"absent where required", "echo:withReply:", {Value()}},
    };
    // Each case must throw invalidMessage from call() itself, before anything is sent; reaching
    // ADD_FAILURE means the call went out.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        try {
            proxy.call(entry.selector, entry.arguments, [&](Arguments) { ++handlers; });
            ADD_FAILURE() << "sent";
        } catch (const XPCError& error) {
            EXPECT_EQ(error.errorCode(), XPCError::Code::invalidMessage);
        }
    }
    // No remote interface is set here, so call() has nothing to check the call against and throws.
    const Connection withoutInterface = Connection::machService("svc");
    withoutInterface.resume();
    EXPECT_THROW(withoutInterface.remoteObjectProxyWithErrorHandler({}).call("echo:withReply:", {"x"}, {}), XPCError);
    // settle() gives any wrongly scheduled handler time to run before the counter is read.
    settle();
    EXPECT_EQ(handlers.load(), 0);
    // The mismatched calls were refused before connecting, so the listener never saw a connection.
    EXPECT_EQ(delegate->offered(), 0) << "nothing should have connected";
    connection.invalidate();
}

TEST_F(ConnectionTest, AConnectionConnectsAtItsFirstMessageAfterResumeAndNotBefore) {
    // The fixture's listener takes no part here; the test works with its own listener on "later".
    listener.invalidate();
    const Connection early = Connection::machService("later");
    early.setRemoteObjectInterface(testInterface());
    early.resume(); // nothing listens on "later" yet: no harm until a message is sent
    const Listener later = Listener::machService("later");
    const auto laterDelegate = std::make_shared<RecordingDelegate>();
    later.setDelegate(laterDelegate);
    later.resume();
    // After settling, still no connection was offered: resume() alone did not connect.
    settle();
    EXPECT_EQ(laterDelegate->offered(), 0);
    EXPECT_EQ(replyOf(callAndWait(early, "echo:withReply:", {"first"})).at(0).text(), "first");
    EXPECT_EQ(laterDelegate->offered(), 1);

    // A message sent before resume() waits for it.
    const Connection suspended = Connection::machService("later");
    suspended.setRemoteObjectInterface(testInterface());
    // Called while still suspended, so the call sits queued.
    const PendingOutcome waiting = callLater(suspended, "echo:withReply:", {"queued"});
    settle();
    // Neither a reply nor a new connection appears until resume().
    EXPECT_FALSE(waiting.ready());
    EXPECT_EQ(laterDelegate->offered(), 1);
    suspended.resume();
    EXPECT_EQ(replyOf(waiting.wait()).at(0).text(), "queued");
    early.invalidate();
    suspended.invalidate();
    later.invalidate();
}

TEST_F(ConnectionTest, AServiceNobodyListensOnInvalidatesTheConnectionOnce) {
    const Connection connection = Connection::machService("nobody");
    connection.setRemoteObjectInterface(testInterface());
    const auto log = std::make_shared<EventLog>();
    // From the logged strings, watch records "invalidated" and "interrupted", and callLogged
    // records "error <code> <tag>" when a call fails.
    watch(connection, log);
    connection.resume();
    callLogged(connection, log, "echo:withReply:", {"a"}, "a");
    // Two entries: the failed call and the invalidation that follows when nothing listens on
    // "nobody".
    ASSERT_TRUE(eventually([&] { return log->size() == 2; }));
    // A message sent once the connection is invalidated fails at once, and the handler does not run again.
    callLogged(connection, log, "echo:withReply:", {"b"}, "b");
    connection.invalidate();
    // Only b's error is added; neither the explicit invalidate() nor the second failure runs the
    // invalidation handler again.
    ASSERT_TRUE(eventually([&] { return log->size() == 3; }));
    settle();
    EXPECT_EQ(log->events(), (std::vector<std::string>{"error 4099 a", "invalidated", "error 4099 b"}));
}

// Where a task awaiting a reply continues: on the thread that read the reply when the task runs on the pool itself
// (that thread is awake already; waking a pool thread for it would cost a second wake-up per call), on its own strand
// when it is bound to one.
TEST_F(ConnectionTest, ATaskOnThePoolContinuesOnTheThreadThatReadItsReplyAndAStrandBoundOneOnItsStrand) {
    // Runs the same scenario once on the global pool executor and once bound to a fresh strand.
    for (const bool onStrand : {false, true}) {
        SCOPED_TRACE(onStrand ? "bound to a strand" : "on the pool");
        const Connection connection = client();
        const platform::Strand strand = platform::makeStrand();
        std::promise<std::string> where;
        std::thread::id readerThread;
        const platform::Executor executor = onStrand ? platform::Executor(strand) : platform::globalExecutor();
        const auto task = platform::Task::detached(executor, [&]() -> boost::asio::awaitable<void> {
            // The error handler finishes the event without a value, so a failed call wakes the
            // task with an empty result and it reports "failed".
            auto [event, producer] = platform::FirstEvent<std::int64_t>::make();
            const Proxy proxy = connection.remoteObjectProxyWithErrorHandler(
                [producer](const platform::NSErrorValue&) { producer.finish(); });
            proxy.call("holdReply:withReply:", {std::int64_t{7}}, [&readerThread, producer](Arguments values) {
                // Records the thread that delivered the reply, so the resumed task can compare its
                // own thread with it.
                readerThread = std::this_thread::get_id();
                producer.deliver(values.at(0).integer());
            });
            const auto value = co_await event.wait();
            const bool onReader = std::this_thread::get_id() == readerThread;
            where.set_value(std::string(value ? "answered " : "failed ") + (onReader ? "on the reader" : "elsewhere") +
                            (strand.running_in_this_thread() ? " on the strand" : ""));
        });
        // Held by the service until the task has long been waiting, so the reply resumes a suspended task.
        ASSERT_TRUE(eventually([&] { return delegate->service->heldCount() == 1; }));
        ASSERT_TRUE(delegate->service->answerHeld(7, 7));
        auto outcome = where.get_future();
        ASSERT_EQ(outcome.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        // On the pool the task resumes on the reader itself; bound to a strand it resumes on the
        // strand, on a thread other than the reader.
        EXPECT_EQ(outcome.get(), onStrand ? "answered elsewhere on the strand" : "answered on the reader");
        connection.invalidate();
    }
}

TEST_F(ConnectionTest, InvalidateFailsWaitingCallsThenRunsTheInvalidationHandlerOnceAndLast) {
    const Connection connection = client();
    const auto log = std::make_shared<EventLog>();
    watch(connection, log);
    callLogged(connection, log, "holdReply:withReply:", {1}, "1");
    callLogged(connection, log, "holdReply:withReply:", {2}, "2");
    ASSERT_TRUE(eventually([&] { return delegate->service->heldCount() == 2; }));
    // Invalidating twice must still run the invalidation handler only once.
    connection.invalidate();
    connection.invalidate();
    // Three entries: both held calls fail, then "invalidated" comes last.
    ASSERT_TRUE(eventually([&] { return log->size() == 3; }));
    // Answers arriving now reach nobody; the server's side of the connection ends too.
    EXPECT_TRUE(delegate->service->answerHeld(1, 1));
    // answerHeld still succeeds on the service side, but its replies reach no caller, as the exact
    // log below confirms.
    EXPECT_TRUE(delegate->service->answerHeld(2, std::nullopt));
    // The server's accepted connection ends too, exactly once.
    ASSERT_TRUE(eventually([&] { return delegate->invalidated() == 1; }));
    settle();
    EXPECT_EQ(log->events(), (std::vector<std::string>{"error 4099 1", "error 4099 2", "invalidated"}));
}

TEST_F(ConnectionTest, ANamedServiceGoingAwayInterruptsTheConnectionAndTheNextMessageConnectsAgain) {
    const Connection connection = client();
    const auto log = std::make_shared<EventLog>();
    watch(connection, log);
    callLogged(connection, log, "holdReply:withReply:", {1}, "held");
    ASSERT_TRUE(eventually([&] { return delegate->service->heldCount() == 1; }));
    // connections() lists what the listener accepted; invalidating the first drops the service's
    // side.
    delegate->connections().at(0).invalidate(); // the service drops its side
    ASSERT_TRUE(eventually([&] { return log->size() == 2; }));
    // For a named service the held call fails with a different code and the connection is
    // interrupted rather than invalidated, so it stays usable.
    EXPECT_EQ(log->events(), (std::vector<std::string>{"error 4097 held", "interrupted"}));
    EXPECT_EQ(replyOf(callAndWait(connection, "echo:withReply:", {"again"})).at(0).text(), "again");
    // The retry made a second connection to the listener.
    EXPECT_EQ(delegate->offered(), 2);
    connection.invalidate();
    ASSERT_TRUE(eventually([&] { return log->size() == 3; }));
    EXPECT_EQ(log->events().back(), "invalidated");
}

TEST_F(ConnectionTest, AnEndpointConnectionWhosePeerGoesIsInvalidatedNotInterrupted) {
    const Listener anonymous = Listener::anonymous();
    const auto anonymousDelegate = std::make_shared<RecordingDelegate>();
    anonymous.setDelegate(anonymousDelegate);
    anonymous.resume();
    const Connection connection = Connection::endpoint(anonymous.endpoint());
    connection.setRemoteObjectInterface(testInterface());
    const auto log = std::make_shared<EventLog>();
    watch(connection, log);
    connection.resume();
    callLogged(connection, log, "holdReply:withReply:", {1}, "held");
    ASSERT_TRUE(eventually([&] { return anonymousDelegate->service->heldCount() == 1; }));
    // Unlike the named service above, losing the peer invalidates this connection, so the later
    // call fails instead of reconnecting.
    anonymousDelegate->connections().at(0).invalidate();
    ASSERT_TRUE(eventually([&] { return log->size() == 2; }));
    callLogged(connection, log, "echo:withReply:", {"after"}, "after");
    ASSERT_TRUE(eventually([&] { return log->size() == 3; }));
    EXPECT_EQ(log->events(), (std::vector<std::string>{"error 4099 held", "invalidated", "error 4099 after"}));
    anonymous.invalidate();
}

TEST_F(ConnectionTest, EndpointsTravelInsideMessagesAndStillReachTheirListener) {
    const Listener anonymous = Listener::anonymous();
    const auto anonymousDelegate = std::make_shared<RecordingDelegate>();
    anonymous.setDelegate(anonymousDelegate);
    anonymous.resume();
    const Connection connection = client();
    const Arguments echoed = replyOf(callAndWait(
        connection, "everyKind:withReply:", {false, 0, "", Data(), anonymous.endpoint(), Value(), Value()}));
    const Endpoint travelled = echoed.at(4).endpoint();
    EXPECT_TRUE(travelled == anonymous.endpoint());
    // The two are equal as endpoints, yet the received copy carries a descriptor of its own.
    EXPECT_NE(travelled.nativeHandle(), anonymous.endpoint().nativeHandle()) << "a descriptor of its own";
    const Connection through = Connection::endpoint(travelled);
    through.setRemoteObjectInterface(testInterface());
    through.resume();
    EXPECT_EQ(replyOf(callAndWait(through, "echo:withReply:", {"through"})).at(0).text(), "through");
    // Only the call through the travelled endpoint reached the anonymous listener's service.
    EXPECT_EQ(anonymousDelegate->service->echoed(), std::vector<std::string>{"through"});
    through.invalidate();
    connection.invalidate();
    anonymous.invalidate();
}

TEST_F(ConnectionTest, AnEndpointTellsWithoutSendingWhetherItsListenerIsStillThere) {
    const Listener anonymous = Listener::anonymous();
    // The anonymous listener shares the fixture's delegate, so offered() below counts connections
    // to both listeners.
    anonymous.setDelegate(delegate);
    anonymous.resume();
    const Endpoint endpoint = anonymous.endpoint();
    const Connection connection = client();
    const Endpoint received =
        replyOf(callAndWait(connection, "everyKind:withReply:", {false, 0, "", Data(), endpoint, Value(), Value()}))
            .at(4)
            .endpoint();
    // Both the original endpoint and the copy that went through a message see the listener.
    EXPECT_TRUE(endpoint.isListenerAlive());
    EXPECT_TRUE(received.isListenerAlive());
    const int offered = delegate->offered();
    anonymous.invalidate();
    EXPECT_FALSE(endpoint.isListenerAlive());
    EXPECT_FALSE(received.isListenerAlive());
    // isListenerAlive() answers without connecting, so no connection was offered.
    EXPECT_EQ(delegate->offered(), offered) << "asking must not connect";
    // An endpoint of a listener invalidated before it was ever asked for reports it gone as well.
    const Listener never = Listener::machService("never");
    never.invalidate();
    // never.endpoint() is first asked for only after the listener was invalidated.
    EXPECT_FALSE(never.endpoint().isListenerAlive());

    const Connection through = Connection::endpoint(endpoint);
    through.setRemoteObjectInterface(testInterface());
    through.resume();
    // A connection made from an endpoint whose listener is gone fails its first call.
    EXPECT_EQ(errorCode(callAndWait(through, "echo:withReply:", {"gone"})), NSXPCConnectionInvalid);
    connection.invalidate();
}

TEST_F(ConnectionTest, BothSidesKnowThePeersProcessAndUser) {
    const Connection connection = client();
    // Stays 0 until the first message connects.
    EXPECT_EQ(connection.processIdentifier(), 0) << "not connected yet";
    replyOf(callAndWait(connection, "echo:withReply:", {"who"}));
    // Client and service share this process, so each side sees this process's own identifiers.
    EXPECT_EQ(connection.processIdentifier(), ::getpid());
    EXPECT_EQ(connection.effectiveUserIdentifier(), ::geteuid());
    const Connection accepted = delegate->connections().at(0);
    EXPECT_EQ(accepted.processIdentifier(), ::getpid());
    EXPECT_EQ(accepted.effectiveUserIdentifier(), ::geteuid());
    connection.invalidate();
}

TEST_F(ConnectionTest, AHandlerReplacedBeforeTheEventIsNotCalled) {
    const Connection connection = client();
    std::atomic<int> first{0}, second{0};
    connection.setInvalidationHandler([&] { ++first; });
    // The second handler replaces the first before any event occurs, so only the second runs.
    connection.setInvalidationHandler([&] { ++second; });
    connection.invalidate();
    ASSERT_TRUE(eventually([&] { return second.load() == 1; }));
    settle();
    EXPECT_EQ(first.load(), 0);
}

TEST_F(ConnectionTest, HandlersAndTheExportedObjectAreReleasedOnInvalidation) {
    const Connection connection = client();
    auto witness = std::make_shared<int>(0);
    // Handlers that hold the connection itself would otherwise keep it, and what they hold, forever.
    connection.setInvalidationHandler([connection, witness] {});
    connection.setInterruptionHandler([connection, witness] {});
    connection.invalidate();
    std::weak_ptr<int> watcher = witness;
    witness.reset();
    EXPECT_TRUE(eventually([&] { return watcher.expired(); }));
}

TEST_F(ConnectionTest, LargeArgumentsAndRepliesCrossIntact) {
    const Connection connection = client();
    std::string large(8 * 1024 * 1024, '\0');
    for (std::size_t index = 0; index < large.size(); ++index) {
        // Fills 8 MiB with a byte pattern; only its size comes back to be checked.
        large[index] = static_cast<char>(index * 7);
    }
    EXPECT_EQ(replyOf(callAndWait(connection, "sizeOfData:withReply:", {Data(large)})).at(0).integer(),
              static_cast<std::int64_t>(large.size()));
    const Data reply =
        replyOf(callAndWait(connection, "dataOfSize:withReply:", {std::int64_t{5 * 1024 * 1024}})).at(0).data();
    EXPECT_EQ(reply.size(), 5u * 1024 * 1024);
    // Every byte of the 5 MiB reply must be 'x'.
    EXPECT_EQ(reply.view().find_first_not_of('x'), std::string_view::npos);
    connection.invalidate();
}

TEST_F(ConnectionTest, EveryDescriptorIsCloseOnExecAndNoneOutlivesItsUse) {
    // Lets descriptors from earlier activity close, so the baseline below is stable.
    settle();
    // Descriptors open before the test are excluded from the close-on-exec check.
    std::set<int> before;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        before.insert(std::stoi(entry.path().filename().string()));
    }
    const int count = countOpenDescriptors();
    {
        const Listener anonymous = Listener::anonymous();
        anonymous.setDelegate(delegate);
        anonymous.resume();
        const Connection connection = client();
        replyOf(callAndWait(connection,
                            "everyKind:withReply:", {false, 0, "", Data(), anonymous.endpoint(), Value(), Value()}));
        const Connection through = Connection::endpoint(anonymous.endpoint());
        through.setRemoteObjectInterface(testInterface());
        through.resume();
        replyOf(callAndWait(through, "echo:withReply:", {"x"}));
        // While two connections and a listener are live, every descriptor opened since the
        // baseline must have FD_CLOEXEC.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            const int descriptor = std::stoi(entry.path().filename().string());
            const int flags = ::fcntl(descriptor, F_GETFD);
            // fcntl returns a negative value for a descriptor that closed after it was listed, and
            // such descriptors are skipped.
            if (before.count(descriptor) == 0 && flags >= 0) {
                EXPECT_TRUE(flags & FD_CLOEXEC)
                    << "descriptor " << descriptor << " -> " << std::filesystem::read_symlink(entry.path());
            }
        }
        through.invalidate();
        connection.invalidate();
        anonymous.invalidate();
    }
    // The fixture's delegate accepted two connections, one on each listener, and both must end.
    EXPECT_TRUE(eventually([&] { return delegate->invalidated() == 2; }));
    // Once everything has ended, the count returns to the baseline, so no descriptor outlives its
    // use.
    EXPECT_TRUE(eventually([&] { return countOpenDescriptors() == count; }))
        << countOpenDescriptors() << " vs " << count;
}

} // namespace
