#include "MixedCalls.hpp"

#include "Platform/Foundation/DecodingError.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/Runtime/Error.hpp"
#include "Tests/Tool/XPCShared/EndToEnd/ExtensionServiceEndToEndTest.hpp"
#include "XPCShared/ExtensionServiceRequests.hpp"
#include "XPCShared/XPCExtensionServiceError.hpp"
#include "XPCShared/XPCRequestNotHandledError.hpp"

namespace parlex::soak {

namespace {

using xpcshared::EditorContent;
using xpcshared::UpdatedContent;
using xpcshared::XPCExtensionService;
using xpcshared::XPCExtensionServiceError;
using xpcshared::endtoend::expectedSuggestion;
using xpcshared::endtoend::sampleEditorContent;
using Check = boost::asio::awaitable<std::string>;
using Service = std::shared_ptr<XPCExtensionService>;

// A request the stand-in does not know.
struct UnknownRequest : xpcshared::ExtensionServiceRequest<UnknownRequest> {
    using ResponseBody = xpcshared::NoResponse;
    // No handler answers this endpoint, so sending it must fail; unknownRequest checks that
    // failure.
    static constexpr std::string_view endpoint = "Unknown";
    static UnknownRequest decode(const platform::json::Value&) { return {}; }
    // Writes an empty object; decode ignores its input and returns a default value.
    void encode(platform::json::Writer& writer) const { writer.beginObject().endObject(); }
};

// One value per suggestion-returning call of the service. Adding one needs a case in labelOf and
// in suggest, plus an entry in the loop in mixedCalls.
enum class Suggestion {
    suggested,
    next,
    previous,
    accepted,
    rejected,
    realtime,
    promptAccepted,
    promptToCode,
    command
};

// The label is both the table entry's name and the key passed to expectedSuggestion. For the
// command it includes the identifier that suggest sends.
std::string labelOf(Suggestion kind) {
    switch (kind) {
    case Suggestion::suggested:
        return "getSuggestedCode";
    case Suggestion::next:
        return "getNextSuggestedCode";
    case Suggestion::previous:
        return "getPreviousSuggestedCode";
    case Suggestion::accepted:
        return "getSuggestionAcceptedCode";
    case Suggestion::rejected:
        return "getSuggestionRejectedCode";
    case Suggestion::realtime:
        return "getRealtimeSuggestedCode";
    case Suggestion::promptAccepted:
        return "getPromptToCodeAcceptedCode";
    case Suggestion::promptToCode:
        return "promptToCode";
    case Suggestion::command:
        return "customCommand Überschrift";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

// Moves the content into the one service call that matches the kind.
boost::asio::awaitable<std::optional<UpdatedContent>> suggest(Service service, Suggestion kind, EditorContent content) {
    switch (kind) {
    case Suggestion::suggested:
        co_return co_await service->getSuggestedCode(std::move(content));
    case Suggestion::next:
        co_return co_await service->getNextSuggestedCode(std::move(content));
    case Suggestion::previous:
        co_return co_await service->getPreviousSuggestedCode(std::move(content));
    case Suggestion::accepted:
        co_return co_await service->getSuggestionAcceptedCode(std::move(content));
    case Suggestion::rejected:
        co_return co_await service->getSuggestionRejectedCode(std::move(content));
    case Suggestion::realtime:
        co_return co_await service->getRealtimeSuggestedCode(std::move(content));
    case Suggestion::promptAccepted:
        co_return co_await service->getPromptToCodeAcceptedCode(std::move(content));
    case Suggestion::promptToCode:
        co_return co_await service->promptToCode(std::move(content));
    case Suggestion::command: {
        // Named, not a temporary inside the co_await: g++ 12 destroys such a temporary argument twice.
        std::string identifier = "Überschrift";
        co_return co_await service->customCommand(std::move(identifier), std::move(content));
    }
    }
    // Reached only for a value outside the enumerators.
    co_return std::nullopt;
}

// Turns any failure into text. A platform::Error becomes "domain code: description", for example
// "D 1: text"; another std::exception gives what(); anything else gives a fixed phrase.
std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const platform::Error& error) {
        return error.domain() + " " + std::to_string(error.code()) + ": " + error.localizedDescription();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "something that is not an exception";
    }
}

// Empty when `failure` is an xpcServiceError whose underlying error passes `expected`.
std::string checkWrapped(const std::exception_ptr& failure,
                         const std::function<bool(const std::exception_ptr&)>& expected) {
    try {
        std::rethrow_exception(failure);
    } catch (const XPCExtensionServiceError& error) {
        // Passes only in the xpcServiceError case with an accepted underlying error; every other
        // case or type falls through to the description below.
        if (error.errorCase() == XPCExtensionServiceError::Case::xpcServiceError && expected(error.underlyingError())) {
            return "";
        }
    } catch (...) {
    }
    return "failed otherwise: " + describe(failure);
}

// True when the failure is an E and the optional test accepts it. An empty test means the type
// alone decides, and any other type gives false.
template <typename E> bool holds(const std::exception_ptr& failure, const std::function<bool(const E&)>& test = {}) {
    try {
        std::rethrow_exception(failure);
    } catch (const E& error) {
        return !test || test(error);
    } catch (...) {
        return false;
    }
}

Check launchRequest(SoakClients clients) {
    const auto endpoint = co_await clients.parlex->launchExtensionServiceIfNeeded();
    co_return endpoint ? "" : "Parlex handed out no endpoint";
}

Check launchIfNeeded(SoakClients clients) {
    const bool launched = co_await clients.service->launchIfNeeded();
    co_return launched ? "" : "launchIfNeeded answered false";
}

Check version(SoakClients clients) {
    const auto version = co_await clients.service->getXPCServiceVersion();
    // On a mismatch the reason names only the version string, not the build.
    co_return version == XPCExtensionService::Version{"0.1.0", "1"} ? "" : "version " + version.version;
}

Check accessibility(SoakClients clients) {
    const auto permission = co_await clients.service->getXPCServiceAccessibilityPermission();
    co_return permission == status::ObservedAXStatus::trusted ? "" : "accessibility not trusted";
}

Check extensionPermission(SoakClients clients) {
    const auto permission = co_await clients.service->getXPCServiceExtensionPermission();
    co_return permission == status::ExtensionPermissionStatus::enabled ? "" : "extension permission not enabled";
}

Check normalSuggestion(SoakClients clients, Suggestion kind) {
    EditorContent content = sampleEditorContent();
    const auto updated = co_await suggest(clients.service, kind, std::move(content));
    if (!updated) {
        co_return "no updated content";
    }
    co_return *updated == expectedSuggestion(labelOf(kind)) ? "" : "other updated content";
}

// A call whose editor content carries `marker`: it must fail as `expected` says.
Check markedFailure(SoakClients clients, Suggestion kind, std::string marker,
                    std::function<bool(const std::exception_ptr&)> expected) {
    // The failure is kept and checked after the handler, because co_await cannot appear inside a
    // catch block.
    std::exception_ptr failure;
    try {
        EditorContent content = sampleEditorContent(marker);
        const auto updated = co_await suggest(clients.service, kind, std::move(content));
        // Any answer, with content or without, counts as wrong, since the marked call must fail.
        co_return updated ? "answered with content" : "answered without content";
    } catch (...) {
        failure = std::current_exception();
    }
    co_return checkWrapped(failure, expected);
}

// The no-data marker must produce an answer without content and no exception.
Check markedNoData(SoakClients clients) {
    EditorContent content = sampleEditorContent("stand-in:no-data");
    const auto updated = co_await suggest(clients.service, Suggestion::next, std::move(content));
    co_return updated ? "answered with content" : "";
}

Check inspectorData(SoakClients clients) {
    const auto data = co_await clients.service->getXcodeInspectorData();
    co_return data == xpcshared::XcodeInspectorData("file:///stand-in/Project.xcworkspace", "file:///stand-in/",
                                                    std::nullopt, std::nullopt, std::nullopt)
        ? ""
        : "other inspector data";
}

// Passes if all five calls complete; any exception propagates to whoever awaits the check.
Check emptyReplies(SoakClients clients) {
    co_await clients.service->openChat();
    co_await clients.service->toggleRealtimeSuggestion();
    co_await clients.service->showCodeAnnotationMenu(3, -7);
    EditorContent content = sampleEditorContent();
    co_await clients.service->prefetchRealtimeSuggestions(std::move(content));
    std::string name = "dev.brennick.QuillonForXcode.soak";
    co_await clients.service->postNotification(std::move(name));
    co_return "";
}

Check typedRequests(SoakClients clients) {
    xpcshared::ExtensionServiceRequests::OpenExtensionManager openManager;
    const auto none = co_await clients.service->send(std::move(openManager));
    // The request expects no body, so the answer must be the NoResponse value.
    if (none != xpcshared::NoResponse::none) {
        co_return "OpenExtensionManager answered otherwise";
    }
    xpcshared::ExtensionServiceRequests::GetExtensionSuggestionServices askServices;
    const auto services = co_await clients.service->send(std::move(askServices));
    if (services.size() != 1 || services[0].name != "Stand-in Suggestion Service") {
        co_return "GetExtensionSuggestionServices answered otherwise";
    }
    co_return "";
}

Check unknownRequest(SoakClients clients) {
    std::exception_ptr failure;
    try {
        UnknownRequest unknown;
        co_await clients.service->send(std::move(unknown));
        co_return "an unknown request was answered";
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure must be wrapped and must carry the request-not-handled error's domain.
    co_return checkWrapped(failure, [](const std::exception_ptr& inner) {
        return holds<platform::NSErrorValue>(inner, [](const platform::NSErrorValue& error) {
            return error.domain() == xpcshared::XPCRequestNotHandledError().domain();
        });
    });
}

bool isStandInError(const std::exception_ptr& inner) {
    return holds<platform::NSErrorValue>(inner, [](const platform::NSErrorValue& error) {
        return error.domain() == "StandInExtensionService" && error.code() == 1;
    });
}

bool isCancellation(const std::exception_ptr& inner) {
    return holds<platform::CancellationError>(inner);
}

bool isDecodingError(const std::exception_ptr& inner) {
    return holds<platform::DecodingError>(inner);
}

} // namespace

// Built once on first call through static initialization. It holds 13 fixed entries plus one per
// Suggestion value, 22 in all.
const std::vector<MixedCall>& mixedCalls() {
    static const std::vector<MixedCall> calls = [] {
        std::vector<MixedCall> all{
            {"Parlex launch request", launchRequest},
            {"launchIfNeeded", launchIfNeeded},
            {"version", version},
            {"accessibility permission", accessibility},
            {"extension permission", extensionPermission},
            {"inspector data", inspectorData},
            {"empty replies", emptyReplies},
            {"typed requests", typedRequests},
            {"unknown typed request", unknownRequest},
            {"marked error",
             [](SoakClients c) { return markedFailure(c, Suggestion::suggested, "stand-in:error", isStandInError); }},
            {"marked cancellation",
             [](SoakClients c) { return markedFailure(c, Suggestion::command, "stand-in:cancelled", isCancellation); }},
            {"marked no data", markedNoData},
            {"marked bad data",
             [](SoakClients c) {
                 return markedFailure(c, Suggestion::realtime, "stand-in:bad-data", isDecodingError);
             }},
        };
        // Each kind appears once with unmarked content, named by its label.
        for (Suggestion kind :
             {Suggestion::suggested, Suggestion::next, Suggestion::previous, Suggestion::accepted, Suggestion::rejected,
              Suggestion::realtime, Suggestion::promptAccepted, Suggestion::promptToCode, Suggestion::command}) {
            // The kind is captured by value, so each entry keeps its own kind after the loop moves
            // on.
            all.push_back({labelOf(kind), [kind](SoakClients c) { return normalSuggestion(c, kind); }});
        }
        return all;
    }();
    return calls;
}

} // namespace parlex::soak
