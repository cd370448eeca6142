/*
 * Implements the in-process peers used by the client tests. Each accepted connection gets the
 * peer's interface and a fresh exported object from two virtual hooks, and FakeParlex changes
 * behaviour only by overriding those hooks. The exported objects share the peer's call counter and
 * held-reply store through shared pointers; ParlexObject also shares the scripted State, so
 * settings the test makes later reach connections already open. Peers must come from start,
 * because listen calls weak_from_this, which yields an owner only once a shared_ptr holds the
 * object.
 */
#include "TestPeer.hpp"

#include "XPCShared/ParlexXPCServiceProtocol.hpp"

namespace xpcshared::testing {

using platform::xpc::Arguments;
using platform::xpc::Connection;
using platform::xpc::Endpoint;
using platform::xpc::Interface;
using platform::xpc::Kind;
using platform::xpc::Listener;
using platform::xpc::ReplyToken;

const Interface& peerInterface() {
    // A function-local static is built once, on the first call, with thread-safe initialization,
    // so every caller gets a reference to the same Interface.
    static const Interface interface {
        {"value:withReply:", {Kind::integer}, {Kind::integer}},
            {"fail:withReply:", {Kind::integer}, {platform::xpc::nullable(Kind::error)}}, {"holdWithReply:", {}, {}},
            {"dropWithReply:", {}, {}},
    };
    return interface;
}

namespace {

class PeerObject : public platform::xpc::ExportedObject {
public:
    PeerObject(std::shared_ptr<std::atomic<int>> calls, std::shared_ptr<TestPeer::HeldReplies> held)
        : calls_(std::move(calls)), held_(std::move(held)) {}

    // Every selector counts as a call, dropWithReply: included; it matches no branch, so its token
    // is destroyed unanswered when handle returns.
    void handle(std::string_view selector, Arguments arguments, ReplyToken reply) override {
        calls_->fetch_add(1);
        if (selector == "value:withReply:") {
            reply.reply({arguments[0]});
        } else if (selector == "fail:withReply:") {
            // The error code echoes the integer argument: fail:withReply: with -100 answers with a
            // TestDomain error of code -100.
            reply.reply({platform::NSErrorValue("TestDomain", arguments[0].integer(), "failed on purpose")});
        } else if (selector == "holdWithReply:") {
            // Moving the token into the shared store keeps it alive after handle returns, so the
            // caller keeps waiting for as long as the store lives.
            held_->hold(std::move(reply));
        }
    }

private:
    std::shared_ptr<std::atomic<int>> calls_;
    std::shared_ptr<TestPeer::HeldReplies> held_;
};

class ParlexObject : public platform::xpc::ExportedObject {
public:
    ParlexObject(std::shared_ptr<FakeParlex::State> state, std::shared_ptr<std::atomic<int>> calls,
                 std::shared_ptr<TestPeer::HeldReplies> held, std::weak_ptr<TestPeer> peer)
        : state_(std::move(state)), calls_(std::move(calls)), held_(std::move(held)), peer_(std::move(peer)) {}

    void handle(std::string_view selector, Arguments arguments, ReplyToken reply) override {
        calls_->fetch_add(1);
        if (selector == ParlexXPCServiceProtocol::launchExtensionServiceIfNeededSelector) {
            // launchReply is atomic and read without the mutex. drop returns and lets the token
            // die unanswered, hold keeps it, and answer falls through to the reply below.
            switch (state_->launchReply.load()) {
            case FakeParlex::LaunchReply::drop:
                return;
            case FakeParlex::LaunchReply::hold:
                held_->hold(std::move(reply));
                return;
            case FakeParlex::LaunchReply::answer:
                break;
            }
            // The endpoint is copied out under the lock, so the reply is sent with the mutex
            // already released.
            std::optional<Endpoint> endpoint;
            {
                std::lock_guard lock(state_->mutex);
                endpoint = state_->endpoint;
            }
            // With no endpoint stored, the reply carries an empty Value, which the client receives
            // as no endpoint rather than as an error.
            reply.reply({endpoint ? platform::xpc::Value(*endpoint) : platform::xpc::Value()});
        } else if (selector == ParlexXPCServiceProtocol::updateServiceEndpointSelector) {
            {
                std::lock_guard lock(state_->mutex);
                // The endpoint is stored before replying, so a test that has awaited the call
                // already sees it in storedEndpoint.
                state_->endpoint = arguments[0].endpoint();
            }
            reply.reply({});
        } else if (selector == ParlexXPCServiceProtocol::quitSelector) {
            // As Parlex exits: no reply, the connection just goes away.
            held_->hold(std::move(reply));
            // The fake may already be released by the test; in that case the held reply is kept
            // but no connection is dropped.
            if (auto peer = peer_.lock()) {
                peer->dropConnections();
            }
        }
    }

private:
    std::shared_ptr<FakeParlex::State> state_;
    std::shared_ptr<std::atomic<int>> calls_;
    std::shared_ptr<TestPeer::HeldReplies> held_;
    std::weak_ptr<TestPeer> peer_;
};

} // namespace

std::shared_ptr<TestPeer> TestPeer::start(const std::string& serviceName) {
    auto peer = std::make_shared<TestPeer>();
    peer->listen(serviceName);
    return peer;
}

void TestPeer::listen(const std::string& serviceName) {
    // An empty name gives an anonymous listener, reachable only through listenerEndpoint.
    listener_ = serviceName.empty() ? Listener::anonymous() : Listener::machService(serviceName);
    // The listener holds its delegate weakly, so the shared_ptr from start stays the only owner.
    listener_->setDelegate(weak_from_this());
    listener_->resume();
}

TestPeer::~TestPeer() {
    if (listener_) {
        // The listener is stopped first; only then are the connections already accepted
        // invalidated.
        listener_->invalidate();
    }
    dropConnections();
}

void TestPeer::dropConnections() {
    std::vector<Connection> connections;
    {
        std::lock_guard lock(mutex_);
        // Swapping empties the list under the lock and invalidates outside it. A second drop finds
        // nothing, and connections accepted afterwards start a fresh list.
        connections.swap(connections_);
    }
    for (const auto& connection : connections) {
        connection.invalidate();
    }
}

// Every connection is accepted. Each gets its own exported object, but all of those objects share
// one call counter and one held-reply store.
bool TestPeer::shouldAcceptNewConnection(const Listener&, const Connection& connection) {
    connection.setExportedInterface(exportedInterface());
    connection.setExportedObject(exportedObject());
    connection.resume();
    {
        std::lock_guard lock(mutex_);
        connections_.push_back(connection);
    }
    accepted_.fetch_add(1);
    return true;
}

Interface TestPeer::exportedInterface() const {
    return peerInterface();
}

std::shared_ptr<platform::xpc::ExportedObject> TestPeer::exportedObject() {
    return std::make_shared<PeerObject>(calls_, held_);
}

std::shared_ptr<FakeParlex> FakeParlex::start(const std::string& serviceName) {
    auto parlex = std::make_shared<FakeParlex>();
    parlex->listen(serviceName);
    return parlex;
}

void FakeParlex::setStoredEndpoint(std::optional<Endpoint> endpoint) {
    std::lock_guard lock(state_->mutex);
    state_->endpoint = std::move(endpoint);
}

std::optional<Endpoint> FakeParlex::storedEndpoint() const {
    std::lock_guard lock(state_->mutex);
    return state_->endpoint;
}

Interface FakeParlex::exportedInterface() const {
    return ParlexXPCServiceProtocol::interface();
}

std::shared_ptr<platform::xpc::ExportedObject> FakeParlex::exportedObject() {
    // A weak pointer to the fake keeps its connections' exported objects from owning it, so the
    // fake still goes away when the test releases it.
    return std::make_shared<ParlexObject>(state_, calls_, held_, weak_from_this());
}

} // namespace xpcshared::testing
