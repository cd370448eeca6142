#pragma once
#include "Platform/XPC/Interface.hpp"

#include <string_view>

namespace xpcshared {

// The interface the extension service application offers on every connection made to the endpoint it registers
// with Parlex: both the application (which exports it) and XPCExtensionService (which calls it) build their side
// from this one description, so the selectors and kinds cannot drift apart. Every method answers through its reply
// block only; "data" is JSON bytes, and in a reply data and error may each be absent.
//
//   get…SuggestedCode…, promptToCode…     (data: EditorContent) -> (data: UpdatedContent?, error?)
//   customCommandWithId:editorContent:      (text, data)          -> (data?, error?)
//   openChat, toggleRealtimeSuggestion      () -> (error?)
//   showCodeAnnotationMenuWithLine:column:  (integer, integer) -> (error?)
//   prefetchRealtimeSuggestions…            (data) -> ()
//   getXPCServiceVersion                    () -> (text: version, text: build)
//   getXPCService…Permission                () -> (integer: raw value)
//   getXcodeInspectorData                   () -> (data?, error?)
//   postNotificationWithName:               (text) -> ()
//   sendWithEndpoint:requestBody:reply:     (text, data) -> (data?, error?)
//   quitWithReply:                          () -> ()
//
// Immutable and shared; any thread may use it.
struct XPCServiceProtocol {
    static constexpr std::string_view getSuggestedCodeSelector = "getSuggestedCodeWithEditorContent:withReply:";
    static constexpr std::string_view getNextSuggestedCodeSelector = "getNextSuggestedCodeWithEditorContent:withReply:";
    static constexpr std::string_view getPreviousSuggestedCodeSelector =
        "getPreviousSuggestedCodeWithEditorContent:withReply:";
    static constexpr std::string_view getSuggestionAcceptedCodeSelector =
        "getSuggestionAcceptedCodeWithEditorContent:withReply:";
    static constexpr std::string_view getSuggestionRejectedCodeSelector =
        "getSuggestionRejectedCodeWithEditorContent:withReply:";
    static constexpr std::string_view getRealtimeSuggestedCodeSelector =
        "getRealtimeSuggestedCodeWithEditorContent:withReply:";
    static constexpr std::string_view getPromptToCodeAcceptedCodeSelector =
        "getPromptToCodeAcceptedCodeWithEditorContent:withReply:";
    static constexpr std::string_view openChatSelector = "openChatWithReply:";
    static constexpr std::string_view promptToCodeSelector = "promptToCodeWithEditorContent:withReply:";
    static constexpr std::string_view customCommandSelector = "customCommandWithId:editorContent:withReply:";
    static constexpr std::string_view showCodeAnnotationMenuSelector =
        "showCodeAnnotationMenuWithLine:column:withReply:";
    static constexpr std::string_view toggleRealtimeSuggestionSelector = "toggleRealtimeSuggestionWithReply:";
    static constexpr std::string_view prefetchRealtimeSuggestionsSelector =
        "prefetchRealtimeSuggestionsWithEditorContent:withReply:";
    static constexpr std::string_view getXPCServiceVersionSelector = "getXPCServiceVersionWithReply:";
    static constexpr std::string_view getXPCServiceAccessibilityPermissionSelector =
        "getXPCServiceAccessibilityPermissionWithReply:";
    static constexpr std::string_view getXPCServiceExtensionPermissionSelector =
        "getXPCServiceExtensionPermissionWithReply:";
    static constexpr std::string_view getXcodeInspectorDataSelector = "getXcodeInspectorDataWithReply:";
    static constexpr std::string_view postNotificationSelector = "postNotificationWithName:withReply:";
    static constexpr std::string_view sendSelector = "sendWithEndpoint:requestBody:reply:";
    static constexpr std::string_view quitSelector = "quitWithReply:";

    static const platform::xpc::Interface& interface();
};

} // namespace xpcshared
