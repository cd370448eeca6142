/*
 * Builds the runtime description of the extension service's twenty methods once, from the selector
 * constants and xpc kinds. Each entry gives a selector, its argument kinds and its reply kinds.
 */
#include "XPCShared/XPCServiceProtocol.hpp"

namespace xpcshared {

const platform::xpc::Interface& XPCServiceProtocol::interface() {
    using platform::xpc::Kind;
    using platform::xpc::nullable;
    using P = XPCServiceProtocol;
    // A function-local static, so it is built once even under concurrent first calls, and every
    // later call returns the same object.
    static const platform::xpc::Interface described = [] {
        // Both reply values are nullable, matching the optional data and optional error of the
        // typed replies. Either one, both or neither may arrive.
        const std::vector<platform::xpc::Type> dataOrErrorReply{nullable(Kind::data), nullable(Kind::error)};
        const std::vector<platform::xpc::Type> errorReply{nullable(Kind::error)};
        // Captures by reference; it is safe because it only runs inside this initializer, while
        // dataOrErrorReply still exists. Every editor-content call takes one data argument and
        // gives the data-or-error reply.
        const auto editorContentCall = [&](std::string_view selector) {
            return platform::xpc::Method{std::string(selector), {Kind::data}, dataOrErrorReply};
        };
        // Entries follow the order of Methods in the header. An empty reply list matches
        // Replies<>; customCommand takes text then data, and showCodeAnnotationMenu takes two
        // integers.
        return platform::xpc::Interface{
            editorContentCall(P::getSuggestedCodeSelector),
            editorContentCall(P::getNextSuggestedCodeSelector),
            editorContentCall(P::getPreviousSuggestedCodeSelector),
            editorContentCall(P::getSuggestionAcceptedCodeSelector),
            editorContentCall(P::getSuggestionRejectedCodeSelector),
            editorContentCall(P::getRealtimeSuggestedCodeSelector),
            editorContentCall(P::getPromptToCodeAcceptedCodeSelector),
            {std::string(P::openChatSelector), {}, errorReply},
            editorContentCall(P::promptToCodeSelector),
            {std::string(P::customCommandSelector), {Kind::text, Kind::data}, dataOrErrorReply},
            {std::string(P::showCodeAnnotationMenuSelector), {Kind::integer, Kind::integer}, errorReply},
            {std::string(P::toggleRealtimeSuggestionSelector), {}, errorReply},
            {std::string(P::prefetchRealtimeSuggestionsSelector), {Kind::data}, {}},
            {std::string(P::getXPCServiceVersionSelector), {}, {Kind::text, Kind::text}},
            {std::string(P::getXPCServiceAccessibilityPermissionSelector), {}, {Kind::integer}},
            {std::string(P::getXPCServiceExtensionPermissionSelector), {}, {Kind::integer}},
            {std::string(P::getXcodeInspectorDataSelector), {}, dataOrErrorReply},
            {std::string(P::postNotificationSelector), {Kind::text}, {}},
            {std::string(P::sendSelector), {Kind::text, Kind::data}, dataOrErrorReply},
            {std::string(P::quitSelector), {}, {}},
        };
    }();
    // Callers get a reference to the static, valid until the process ends.
    return described;
}

} // namespace xpcshared
