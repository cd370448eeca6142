#pragma once
#include "Behaviour.hpp"
#include "Platform/XPC/ExportedObject.hpp"
#include "Platform/XPC/ListenerDelegate.hpp"
#include "Platform/XPC/ReplyBlock.hpp"
#include "XPCShared/XPCServiceProtocol.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

namespace extensionservice {

// What the stand-in exports on every connection made through its endpoint: the whole extension service interface,
// with answers a test can predict (each call is also logged as "Received <selector>" with its text and integer
// arguments, category "Extension"):
//  - the suggestion methods: standInSuggestion() labelled with the method's name (customCommand's with its
//    identifier after a space);
//  - the version and build from the Info.plist; the permissions trusted (1) and enabled (2);
//  - getXcodeInspectorData: {"activeWorkspaceURL":"file:///stand-in/Project.xcworkspace",
//    "activeProjectRootURL":"file:///stand-in/"};
//  - the typed requests through their handle(): OpenExtensionManager with {}, GetExtensionSuggestionServices with
//    one service ("dev.brennick.StandInSuggestionService", "Stand-in Suggestion Service"), anything else with
//    XPCRequestNotHandledError;
//  - openChat, toggleRealtimeSuggestion, showCodeAnnotationMenu, prefetch and postNotification with an empty reply;
//    a notification whose name holds a marker sets the standing behaviour (Behaviour.hpp);
//  - quitWithReply: ends the process without replying.
// How it answers follows the behaviour that the call's editor content marks, else the standing one. The calls reach
// it through the protocol's dispatch, each method by its own overload of serve().
// Stateless; one per connection, called on that connection's strand.
class StandInService : public platform::xpc::ExportedObject {
public:
    using Protocol = xpcshared::XPCServiceProtocol;
    template <typename M> using Reply = platform::xpc::ReplyBlock<M>;

    StandInService(std::string version, std::string build);
    void handle(std::string_view selector, platform::xpc::Arguments arguments,
                platform::xpc::ReplyToken reply) override;

    // The methods as the protocol's dispatch finds them. Quitting and notifications are never subject to a
    // behaviour; every other method goes through answer().
    void serve(Protocol::Quit, Reply<Protocol::Quit> reply);
    void serve(Protocol::PostNotification, std::string name, Reply<Protocol::PostNotification> reply);
    template <typename M> void serve(M method, Reply<M> reply) { answer(method, std::move(reply)); }
    template <typename M, typename A> void serve(M method, A a, Reply<M> reply) {
        answer(method, std::move(reply), std::move(a));
    }
    template <typename M, typename A, typename B> void serve(M method, A a, B b, Reply<M> reply) {
        answer(method, std::move(reply), std::move(a), std::move(b));
    }

private:
    // The two shapes of reply a behaviour can bend: (data?, error?) and (error?).
    using DataOrError = std::tuple<std::optional<platform::xpc::Data>, std::optional<platform::NSErrorValue>>;
    using ErrorOnly = std::tuple<std::optional<platform::NSErrorValue>>;
    template <typename M> static constexpr bool repliesData = std::is_same_v<typename M::Reply, DataOrError>;
    template <typename M>
    static constexpr bool repliesError = repliesData<M> || std::is_same_v<typename M::Reply, ErrorOnly>;

    // Replies as the behaviour that the call's editor content marks (else the standing one) asks.
    template <typename M, typename... A> void answer(M method, Reply<M> reply, A... arguments) const;
    template <typename... A> static Behaviour behaviourFor(const A&... arguments);
    // Exit, crash and hang: the call ends without a reply. True when it did.
    template <typename M> static bool interrupts(Behaviour behaviour, const Reply<M>& reply);
    // Error, cancelled, no-data and bad-data, where the method's reply can carry them. True when it replied.
    template <typename M> static bool bends(Behaviour behaviour, const Reply<M>& reply);
    template <typename M> static void failWith(const Reply<M>& reply, platform::NSErrorValue error);
    static void keepUnanswered(std::shared_ptr<const void> reply);

    // The normal replies.
    void normal(Protocol::GetXPCServiceVersion, Reply<Protocol::GetXPCServiceVersion> reply) const;
    void normal(Protocol::GetXPCServiceAccessibilityPermission,
                Reply<Protocol::GetXPCServiceAccessibilityPermission> reply) const;
    void normal(Protocol::GetXPCServiceExtensionPermission,
                Reply<Protocol::GetXPCServiceExtensionPermission> reply) const;
    void normal(Protocol::GetXcodeInspectorData, Reply<Protocol::GetXcodeInspectorData> reply) const;
    void normal(Protocol::Send, Reply<Protocol::Send> reply, std::string endpoint, platform::xpc::Data body) const;
    void normal(Protocol::CustomCommand, Reply<Protocol::CustomCommand> reply, std::string id,
                platform::xpc::Data editorContent) const;
    // A suggestion method, labelled with its name: the selector up to "With".
    template <typename M>
    requires repliesData<M>
    void normal(M, Reply<M> reply, platform::xpc::Data editorContent) const {
        suggest(std::string(M::selector.substr(0, M::selector.find("With"))), editorContent, reply);
    }
    // Replies of nothing, or of an optional error only.
    template <typename M, typename... A> void normal(M, Reply<M> reply, const A&...) const {
        std::apply(reply, typename M::Reply());
    }
    // Answers with the stand-in suggestion for the editor content in JSON, or the error of reading it.
    template <typename M>
    static void suggest(const std::string& label, const platform::xpc::Data& editorContent, const Reply<M>& reply);

    std::string version_;
    std::string build_;
};

// Accepts every connection (the listener has checked the peer's user already) with a new StandInService, and logs
// "Accepted connection." and, when the connection ends, "Connection ended.". Owned by main for the whole process;
// called on the listener's strand.
class StandInListenerDelegate : public platform::xpc::ListenerDelegate {
public:
    StandInListenerDelegate(std::string version, std::string build);
    bool shouldAcceptNewConnection(const platform::xpc::Listener& listener,
                                   const platform::xpc::Connection& newConnection) override;

private:
    std::string version_;
    std::string build_;
};

} // namespace extensionservice
