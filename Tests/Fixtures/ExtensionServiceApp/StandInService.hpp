#pragma once
#include "Behaviour.hpp"
#include "Platform/XPC/ExportedObject.hpp"
#include "Platform/XPC/ListenerDelegate.hpp"
#include "XPCShared/EditorContent.hpp"

#include <optional>
#include <string>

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
// How it answers follows the behaviour that the call's editor content marks, else the standing one.
// Stateless; one per connection, called on that connection's strand.
class StandInService : public platform::xpc::ExportedObject {
public:
    StandInService(std::string version, std::string build);
    void handle(std::string_view selector, platform::xpc::Arguments arguments,
                platform::xpc::ReplyToken reply) override;

private:
    // Replies as `behaviour` asks, for a call that is to be answered.
    void answer(std::string_view selector, const platform::xpc::Arguments& arguments, Behaviour behaviour,
                platform::xpc::ReplyToken reply) const;
    // The normal reply of every method except the typed requests. A suggestion method's editor content is read
    // into `editorContent`, which the caller keeps until it has replied.
    platform::xpc::Arguments normalReply(std::string_view selector, const platform::xpc::Arguments& arguments,
                                         std::optional<xpcshared::EditorContent>& editorContent) const;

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
