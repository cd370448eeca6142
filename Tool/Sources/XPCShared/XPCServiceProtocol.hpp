/*
 * Declares every remote method of the extension service as one type alias that joins a selector,
 * its argument list, its reply list and, for Quit, a note. Methods gathers all twenty aliases into
 * a single TypedProtocol. The selector constants and interface() are both read from these aliases,
 * so each method is written in one place. Arguments and replies pair an xpc type with a label; the
 * editor-content calls share one argument type and one reply shape.
 */
#pragma once
#include "Platform/Runtime/Error.hpp"
#include "Platform/XPC/Data.hpp"
#include "Platform/XPC/Interface.hpp"
#include "Platform/XPC/TypedProtocol.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xpcshared {

// The interface the extension service application offers on every connection made to the endpoint it registers
// with Parlex: both the application (which exports it) and XPCExtensionService (which calls it) build their side
// from this one description, so the selectors and types cannot drift apart. Every method answers through its reply
// block only; data is JSON bytes of the record its label names, and in a reply data and error may each be absent.
// Types without state; interface() is made once and any thread may use it.
struct XPCServiceProtocol {
private:
    using Data = platform::xpc::Data;
    using Error = platform::NSErrorValue;
    // Short names for the platform::xpc templates, so each alias reads as selector, arguments,
    // replies. Named pairs a value type with a label text.
    template <typename T, platform::xpc::Label label> using Named = platform::xpc::Named<T, label>;
    // Argument types in call order; Takes<> is a method with no arguments besides its reply block.
    template <typename... P> using Takes = platform::xpc::Takes<P...>;
    // The values the reply block receives, in order. Replies<> is a reply block that gets no
    // values, as for PrefetchRealtimeSuggestions, PostNotification and Quit.
    template <typename... P> using Replies = platform::xpc::Replies<P...>;
    // The note defaults to empty text; only Quit passes one here.
    template <platform::xpc::Label selector, typename T, typename R, platform::xpc::Label note = "">
    using Method = platform::xpc::TypedMethod<selector, T, R, note>;

    using EditorContent = Named<Data, "EditorContent">;
    using UpdatedContentOrError = Replies<Named<std::optional<Data>, "UpdatedContent">, std::optional<Error>>;
    using ErrorOnly = Replies<std::optional<Error>>;

public:
    using GetSuggestedCode =
        Method<"getSuggestedCodeWithEditorContent:withReply:", Takes<EditorContent>, UpdatedContentOrError>;
    using GetNextSuggestedCode =
        Method<"getNextSuggestedCodeWithEditorContent:withReply:", Takes<EditorContent>, UpdatedContentOrError>;
    using GetPreviousSuggestedCode =
        Method<"getPreviousSuggestedCodeWithEditorContent:withReply:", Takes<EditorContent>, UpdatedContentOrError>;
    using GetSuggestionAcceptedCode =
        Method<"getSuggestionAcceptedCodeWithEditorContent:withReply:", Takes<EditorContent>, UpdatedContentOrError>;
    using GetSuggestionRejectedCode =
        Method<"getSuggestionRejectedCodeWithEditorContent:withReply:", Takes<EditorContent>, UpdatedContentOrError>;
    using GetRealtimeSuggestedCode =
        Method<"getRealtimeSuggestedCodeWithEditorContent:withReply:", Takes<EditorContent>, UpdatedContentOrError>;
    using GetPromptToCodeAcceptedCode =
        Method<"getPromptToCodeAcceptedCodeWithEditorContent:withReply:", Takes<EditorContent>, UpdatedContentOrError>;
    using OpenChat = Method<"openChatWithReply:", Takes<>, ErrorOnly>;
    using PromptToCode =
        Method<"promptToCodeWithEditorContent:withReply:", Takes<EditorContent>, UpdatedContentOrError>;
    using CustomCommand =
        Method<"customCommandWithId:editorContent:withReply:", Takes<Named<std::string, "command id">, EditorContent>,
               UpdatedContentOrError>;
    using ShowCodeAnnotationMenu =
        Method<"showCodeAnnotationMenuWithLine:column:withReply:", Takes<std::int64_t, std::int64_t>, ErrorOnly>;
    using ToggleRealtimeSuggestion = Method<"toggleRealtimeSuggestionWithReply:", Takes<>, ErrorOnly>;
    using PrefetchRealtimeSuggestions =
        Method<"prefetchRealtimeSuggestionsWithEditorContent:withReply:", Takes<EditorContent>, Replies<>>;
    using GetXPCServiceVersion = Method<"getXPCServiceVersionWithReply:", Takes<>,
                                        Replies<Named<std::string, "version">, Named<std::string, "build">>>;
    using GetXPCServiceAccessibilityPermission =
        Method<"getXPCServiceAccessibilityPermissionWithReply:", Takes<>,
               Replies<Named<std::int64_t, "-1 unknown, 0 not trusted, 1 trusted">>>;
    using GetXPCServiceExtensionPermission =
        Method<"getXPCServiceExtensionPermissionWithReply:", Takes<>,
               Replies<Named<std::int64_t, "-1 unknown, 0 disabled, 1 unavailable, 2 enabled">>>;
    using GetXcodeInspectorData =
        Method<"getXcodeInspectorDataWithReply:", Takes<>,
               Replies<Named<std::optional<Data>, "XcodeInspectorData">, std::optional<Error>>>;
    using PostNotification =
        Method<"postNotificationWithName:withReply:", Takes<Named<std::string, "notification name">>, Replies<>>;
    using Send = Method<"sendWithEndpoint:requestBody:reply:",
                        Takes<Named<std::string, "request endpoint name">, Named<Data, "request body (JSON)">>,
                        Replies<Named<std::optional<Data>, "response body (JSON)">, std::optional<Error>>>;
    using Quit = Method<"quitWithReply:", Takes<>, Replies<>, "the application may exit without answering">;

    using Methods = platform::xpc::TypedProtocol<
        GetSuggestedCode, GetNextSuggestedCode, GetPreviousSuggestedCode, GetSuggestionAcceptedCode,
        GetSuggestionRejectedCode, GetRealtimeSuggestedCode, GetPromptToCodeAcceptedCode, OpenChat, PromptToCode,
        CustomCommand, ShowCodeAnnotationMenu, ToggleRealtimeSuggestion, PrefetchRealtimeSuggestions,
        GetXPCServiceVersion, GetXPCServiceAccessibilityPermission, GetXPCServiceExtensionPermission,
        GetXcodeInspectorData, PostNotification, Send, Quit>;

    // The selectors by name, for code that speaks the protocol by hand (raw frames, hostile peers, test services).
    static constexpr std::string_view getSuggestedCodeSelector = GetSuggestedCode::selector;
    // Each constant is read from its alias's selector, so changing a selector in an alias changes
    // the constant with it; no selector text is written twice.
    static constexpr std::string_view getNextSuggestedCodeSelector = GetNextSuggestedCode::selector;
    static constexpr std::string_view getPreviousSuggestedCodeSelector = GetPreviousSuggestedCode::selector;
    static constexpr std::string_view getSuggestionAcceptedCodeSelector = GetSuggestionAcceptedCode::selector;
    static constexpr std::string_view getSuggestionRejectedCodeSelector = GetSuggestionRejectedCode::selector;
    static constexpr std::string_view getRealtimeSuggestedCodeSelector = GetRealtimeSuggestedCode::selector;
    static constexpr std::string_view getPromptToCodeAcceptedCodeSelector = GetPromptToCodeAcceptedCode::selector;
    static constexpr std::string_view openChatSelector = OpenChat::selector;
    static constexpr std::string_view promptToCodeSelector = PromptToCode::selector;
    static constexpr std::string_view customCommandSelector = CustomCommand::selector;
    static constexpr std::string_view showCodeAnnotationMenuSelector = ShowCodeAnnotationMenu::selector;
    static constexpr std::string_view toggleRealtimeSuggestionSelector = ToggleRealtimeSuggestion::selector;
    static constexpr std::string_view prefetchRealtimeSuggestionsSelector = PrefetchRealtimeSuggestions::selector;
    static constexpr std::string_view getXPCServiceVersionSelector = GetXPCServiceVersion::selector;
    static constexpr std::string_view getXPCServiceAccessibilityPermissionSelector =
        GetXPCServiceAccessibilityPermission::selector;
    static constexpr std::string_view getXPCServiceExtensionPermissionSelector =
        GetXPCServiceExtensionPermission::selector;
    static constexpr std::string_view getXcodeInspectorDataSelector = GetXcodeInspectorData::selector;
    static constexpr std::string_view postNotificationSelector = PostNotification::selector;
    static constexpr std::string_view sendSelector = Send::selector;
    static constexpr std::string_view quitSelector = Quit::selector;

    // Takes the description from Methods, the TypedProtocol over all twenty aliases.
    static const platform::xpc::Interface& interface() { return Methods::interface(); }
};

} // namespace xpcshared
