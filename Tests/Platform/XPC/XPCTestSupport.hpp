#pragma once
// Helpers shared by the XPC tests: a private service folder per test, a service that answers the test protocol, a
// delegate that accepts and records connections, synchronous calls with a safety-net timeout, raw socket peers that
// break the protocol on purpose, and descriptor counting.
#include "Platform/XPC/Connection.hpp"
#include "Platform/XPC/Listener.hpp"
#include "Platform/XPC/OutgoingFrame.hpp"
#include "Tests/Support/Eventually.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace xpctest {

using namespace platform::xpc;

// The protocol the tests speak.
const Interface& testInterface();

// Gives the test its own XDG_RUNTIME_DIR (a short mkdtemp folder, so socket paths stay short) and removes it after.
class TemporaryRuntimeDirectory {
public:
    TemporaryRuntimeDirectory();
    ~TemporaryRuntimeDirectory();
    const std::string& path() const { return path_; }
    // The service folder inside it, "<path>/xpc".
    std::string serviceDirectory() const { return path_ + "/xpc"; }

private:
    std::string path_;
    std::optional<std::string> previous_;
};

// Answers the test protocol; keeps replies of holdReply:withReply: until told what to do with them.
class TestService : public ExportedObject {
public:
    void handle(std::string_view selector, Arguments arguments, ReplyToken reply) override;

    // Answers (or drops, with nullopt) the held reply of that key; false when none is held.
    bool answerHeld(std::int64_t key, std::optional<std::int64_t> value);
    std::size_t heldCount() const;
    std::vector<std::string> echoed() const;
    int calls() const { return calls_.load(); }

private:
    mutable std::mutex mutex_;
    std::map<std::int64_t, ReplyToken> held_;
    std::map<std::size_t, Data> sized_;
    std::vector<std::string> echoed_;
    std::atomic<int> calls_{0};
};

// Accepts every connection with the test protocol and one shared TestService, and records them.
class RecordingDelegate : public ListenerDelegate {
public:
    explicit RecordingDelegate(bool accept = true) : accept_(accept) {}
    bool shouldAcceptNewConnection(const Listener& listener, const Connection& connection) override;

    std::shared_ptr<TestService> service = std::make_shared<TestService>();
    int offered() const { return offered_->load(); }
    // Accepted connections whose invalidation handler ran.
    int invalidated() const { return invalidated_->load(); }
    std::vector<Connection> connections() const;

private:
    bool accept_;
    // Shared with the connections' handlers, which may outlive the delegate.
    std::shared_ptr<std::atomic<int>> offered_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> invalidated_ = std::make_shared<std::atomic<int>>(0);
    mutable std::mutex mutex_;
    std::vector<Connection> connections_;
};

// A listener of the named service "svc" (or an anonymous one) that a recording delegate serves, started, and its
// endpoint.
struct StartedListener {
    explicit StartedListener(bool anonymous);

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    Listener listener;
    Endpoint endpoint;
};

// What a call came back with.
using Outcome = std::variant<Arguments, platform::NSErrorValue>;

// Sends one call through a new proxy and waits (at most a few seconds) for its one outcome. A second outcome for the
// same call fails the test.
Outcome callAndWait(const Connection& connection, std::string_view selector, Arguments arguments);
// The same without waiting: the outcome arrives later through the returned future-like probe.
class PendingOutcome {
public:
    bool ready() const;
    Outcome wait() const; // fails the test after a few seconds
    std::shared_ptr<struct OutcomeState> state;
};
PendingOutcome callLater(const Connection& connection, std::string_view selector, Arguments arguments);

std::int64_t errorCode(const Outcome& outcome); // 0 for a reply
const Arguments& replyOf(const Outcome& outcome);

using platform::eventually;

// Lets everything already queued on the default executor run.
void settle();

int countOpenDescriptors();

// A connected socket that speaks raw bytes, to break the protocol on purpose.
class RawPeer {
public:
    static RawPeer connectTo(const std::string& socketPath);
    // Through an endpoint, as a client of another language would.
    static RawPeer through(const Endpoint& endpoint);
    RawPeer(RawPeer&&) noexcept;
    ~RawPeer();

    // Writes everything; descriptors go with the first byte. False when the peer closed.
    bool send(const std::vector<std::uint8_t>& bytes, const std::vector<int>& descriptors = {});
    // The same on any socket (an endpoint's, say).
    static bool sendOn(int socket, const std::vector<std::uint8_t>& bytes, const std::vector<int>& descriptors);
    // True once the other side closed the connection (within the safety-net timeout).
    bool closedByPeer();
    // Reads one whole frame's message bytes (without the length); empty on end of stream or timeout.
    std::vector<std::uint8_t> readFrame();
    void close();

private:
    friend class RawService;
    friend class RawListener;
    explicit RawPeer(int descriptor) : descriptor_(descriptor) {}
    int descriptor_ = -1;
};

// A listening socket at a service's path that the test answers through by hand: a service that breaks the protocol.
class RawService {
public:
    explicit RawService(const std::string& socketPath);
    RawService(const RawService&) = delete;
    RawService& operator=(const RawService&) = delete;
    ~RawService();

    // The next client that connects (fails the test after the safety-net timeout).
    RawPeer accept();

private:
    int descriptor_ = -1;
};

// An anonymous listener that the test answers through by hand: its endpoint travels like any other, and each
// connection made through it comes out as a raw peer. A listener that breaks the protocol.
class RawListener {
public:
    RawListener();
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;
    ~RawListener();

    const Endpoint& endpoint() const { return endpoint_; }
    // The next connection made through the endpoint (fails the test after the safety-net timeout).
    RawPeer accept();

private:
    int descriptor_ = -1;
    Endpoint endpoint_;
};

// What the handlers of a connection saw, in order.
class EventLog {
public:
    void add(std::string event);
    std::vector<std::string> events() const;
    std::size_t size() const { return events().size(); }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// Sends a call whose outcome goes to the log as "reply <tag>" or "error <code> <tag>".
void callLogged(const Connection& connection, const std::shared_ptr<EventLog>& log, std::string_view selector,
                Arguments arguments, const std::string& tag);
// Logs the connection's events as "invalidated" and "interrupted".
void watch(const Connection& connection, const std::shared_ptr<EventLog>& log);

// A frame: the little-endian length, then the message bytes.
std::vector<std::uint8_t> frameOf(const std::vector<std::uint8_t>& message);
// The bytes of an outgoing frame, its segments joined.
std::vector<std::uint8_t> flatten(const OutgoingFrame& frame);
// The bytes of a call as the layer encodes it.
std::vector<std::uint8_t> callFrame(std::int64_t id, std::string_view selector, const Arguments& arguments);

// A peer in a child process of another (or the same) user, for the checks of who may connect. The child's exit status
// tells what it saw after sending one call.
enum PeerChildResult {
    closedWithoutAnswer = 0,
    answered = 3,
    noAnswerInTime = 4,
    couldNotConnect = 10,
    couldNotDrop = 20
};
inline constexpr unsigned nobodyUser = 65534;
// Whether this process may act as another user.
bool runningAsRoot();
// Forks a child that becomes `asUser` when given (root only), connects to the socket at `path` or, when `endpoint` is
// not negative, through that endpoint descriptor, sends `frame` and watches for an answer for up to five seconds.
// Waits for the child and gives its PeerChildResult (-1 when it did not exit normally).
int callFromChild(const std::string& path, int endpoint, const std::vector<std::uint8_t>& frame,
                  std::optional<unsigned> asUser);
// Sets the permission bits of each path (the folders of a socket are the user's alone in production; only tests
// open them, so that another user can knock). False when one could not be set.
bool setModes(const std::vector<std::string>& paths, unsigned mode);

} // namespace xpctest
