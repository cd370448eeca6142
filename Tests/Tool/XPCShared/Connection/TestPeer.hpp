#pragma once
// In-process peers for the client tests: a generic peer that answers, fails, holds or drops calls, and a stand-in
// for Parlex's service that the test scripts. Both accept every connection and can drop them all, as a peer that
// goes away does.
#include "Platform/XPC/Connection.hpp"
#include "Platform/XPC/Listener.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace xpcshared::testing {

// value:withReply: (integer) -> (integer)        answers with its argument
// fail:withReply:  (integer) -> (error?)         answers with an error of that code in "TestDomain"
// holdWithReply:   () -> ()                      keeps the reply token unanswered
// dropWithReply:   () -> ()                      drops the token (the caller sees NSXPCConnectionReplyInvalid)
const platform::xpc::Interface& peerInterface();

// Accepts connections and exports the interface it serves; records them so that the test can drop them. Owned by the
// test; the listener holds it weakly. Any thread may use it.
class TestPeer : public platform::xpc::ListenerDelegate, public std::enable_shared_from_this<TestPeer> {
public:
    // Listens on the named service, or anonymously when `serviceName` is empty.
    static std::shared_ptr<TestPeer> start(const std::string& serviceName = {});
    ~TestPeer() override;

    const platform::xpc::Listener& listener() const { return *listener_; }
    platform::xpc::Endpoint listenerEndpoint() const { return listener_->endpoint(); }

    // Invalidates every accepted connection: the client sees its peer go away.
    void dropConnections();
    // Connections accepted so far.
    int accepted() const { return accepted_.load(); }
    // Calls received so far, of every selector.
    int calls() const { return calls_->load(); }

    bool shouldAcceptNewConnection(const platform::xpc::Listener& listener,
                                   const platform::xpc::Connection& connection) override;

    // Replies held by holdWithReply: (or by a subclass), answered with NSXPCConnectionReplyInvalid when dropped.
    struct HeldReplies {
        std::mutex mutex;
        std::vector<platform::xpc::ReplyToken> tokens;
        void hold(platform::xpc::ReplyToken token) {
            std::lock_guard lock(mutex);
            tokens.push_back(std::move(token));
        }
    };

protected:
    void listen(const std::string& serviceName);
    // The interface and exported object of an accepted connection.
    virtual platform::xpc::Interface exportedInterface() const;
    virtual std::shared_ptr<platform::xpc::ExportedObject> exportedObject();

    std::shared_ptr<std::atomic<int>> calls_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<HeldReplies> held_ = std::make_shared<HeldReplies>();

private:
    std::optional<platform::xpc::Listener> listener_;
    std::atomic<int> accepted_{0};
    mutable std::mutex mutex_;
    std::vector<platform::xpc::Connection> connections_;
};

// Parlex's interface, served the way the test says: an endpoint handed out by launchExtensionServiceIfNeeded (or
// none), stored by updateServiceEndpoint; quit keeps its reply and drops every connection, as an exiting Parlex does.
class FakeParlex : public TestPeer {
public:
    static std::shared_ptr<FakeParlex> start(const std::string& serviceName);

    void setStoredEndpoint(std::optional<platform::xpc::Endpoint> endpoint);
    std::optional<platform::xpc::Endpoint> storedEndpoint() const;
    // How launchExtensionServiceIfNeeded answers.
    enum class LaunchReply { answer, drop, hold };

    // Shared with the exported objects of its connections.
    struct State {
        std::mutex mutex;
        std::optional<platform::xpc::Endpoint> endpoint;
        std::atomic<LaunchReply> launchReply{LaunchReply::answer};
    };
    void setLaunchReply(LaunchReply reply) { state_->launchReply.store(reply); }

protected:
    platform::xpc::Interface exportedInterface() const override;
    std::shared_ptr<platform::xpc::ExportedObject> exportedObject() override;

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace xpcshared::testing
