/*
 * Implements the object exported on each connection. handle() logs the call and hands it to the
 * protocol's dispatch, which calls the serve() overload for the method. Most overloads go through
 * answer(), which picks a behaviour from a marker in the last Data argument, else the standing
 * one. interrupts() may then end the call without a reply, and bends() may give an error or odd
 * data where the reply shape allows it. Otherwise normal() sends the fixed answer. Suggestion
 * methods decode the editor content JSON and reply with standInSuggestion(), and Send tries each
 * typed request handler in turn.
 */
#include "StandInService.hpp"

#include "Logger/Logger.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/Foundation/ProcessTerminator.hpp"
#include "StandInSuggestion.hpp"
#include "Status/ExtensionPermissionStatus.hpp"
#include "Status/ObservedAXStatus.hpp"
#include "XPCShared/ExtensionServiceRequests.hpp"
#include "XPCShared/XPCRequestNotHandledError.hpp"
#include "XPCShared/XcodeInspectorData.hpp"

#include <csignal>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace extensionservice {

using platform::xpc::Arguments;
using platform::xpc::Data;
using platform::xpc::Kind;
using platform::xpc::ReplyToken;
using platform::xpc::Value;
using xpcshared::ExtensionServiceRequests;
using Protocol = StandInService::Protocol;

namespace {

constexpr const char* errorDomain = "StandInExtensionService";

const logger::Logger& log() {
    return logger::Logger::extension();
}

// Only text and integer arguments are shown and other kinds are skipped: a call with ("abc", 3,
// some Data) logs "Received <selector> abc 3".
std::string received(std::string_view selector, const Arguments& arguments) {
    std::string line = "Received " + std::string(selector);
    for (const Value& argument : arguments) {
        if (argument.kind() == Kind::text) {
            line += " " + argument.text();
        } else if (argument.kind() == Kind::integer) {
            line += " " + std::to_string(argument.integer());
        }
    }
    return line;
}

// A platform::Error keeps its own domain, code and description; any other exception gets
// errorDomain with code 0.
platform::NSErrorValue errorValue(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const platform::Error& error) {
        return {error.domain(), error.code(), error.localizedDescription()};
    } catch (const std::exception& error) {
        return {errorDomain, 0, error.what()};
    } catch (...) {
        return {errorDomain, 0, "An unknown failure."};
    }
}

void answerRequest(const std::string& endpoint, const Data& body, StandInService::Reply<Protocol::Send> reply) {
    // Each request type is tried in turn; the reply block is shared by the attempts and answered by the one that hits.
    auto replyWith = [reply](std::optional<Data> data, std::exception_ptr failure) {
        // A null exception_ptr means success, so only a failure adds an error to the reply.
        reply(std::move(data), failure ? std::optional(errorValue(failure)) : std::nullopt);
    };
    using OpenExtensionManager = ExtensionServiceRequests::OpenExtensionManager;
    using GetExtensionSuggestionServices = ExtensionServiceRequests::GetExtensionSuggestionServices;
    // Reaching the catch below means a handler took the request and answered it, so nothing more
    // is sent.
    try {
        OpenExtensionManager::handle(endpoint, body, replyWith,
                                     [](OpenExtensionManager) -> boost::asio::awaitable<xpcshared::NoResponse> {
                                         co_return xpcshared::NoResponse::none;
                                     });
        GetExtensionSuggestionServices::handle(
            endpoint, body, replyWith,
            [](GetExtensionSuggestionServices) -> boost::asio::awaitable<GetExtensionSuggestionServices::ResponseBody> {
                co_return GetExtensionSuggestionServices::ResponseBody{
                    {"dev.brennick.StandInSuggestionService", "Stand-in Suggestion Service"}};
            });
    } catch (const xpcshared::XPCRequestHandlerHitError&) {
        return;
    }
    // Neither handler threw, so no request type claimed the body and the caller gets
    // XPCRequestNotHandledError.
    replyWith(std::nullopt, std::make_exception_ptr(xpcshared::XPCRequestNotHandledError()));
}

} // namespace

StandInService::StandInService(std::string version, std::string build)
    : version_(std::move(version)), build_(std::move(build)) {}

// Logging comes before dispatch, so a call that dispatch then rejects still shows in the log.
void StandInService::handle(std::string_view selector, Arguments arguments, ReplyToken reply) {
    log().info(received(selector, arguments));
    Protocol::Methods::dispatch(*this, selector, std::move(arguments), std::move(reply));
}

void StandInService::serve(Protocol::Quit, Reply<Protocol::Quit>) {
    // As the application does: it ends, and the caller sees its connection go away.
    log().info("Extension service quitting.");
    // The reply block is never called; the process ends with status 0.
    platform::ProcessTerminator::shared().terminate(0);
}

void StandInService::serve(Protocol::PostNotification, std::string name, Reply<Protocol::PostNotification> reply) {
    if (const auto marked = behaviourMarkedIn(name)) {
        setStandingBehaviour(*marked);
    }
    reply();
}

// interrupts() runs first, so exit, crash and hang apply to every method that goes through here.
// Example: error on getXPCServiceVersion makes both checks return false because its reply carries
// no error, and the version and build are sent.
template <typename M, typename... A> void StandInService::answer(M method, Reply<M> reply, A... arguments) const {
    const Behaviour behaviour = behaviourFor(arguments...);
    if (!interrupts(behaviour, reply) && !bends(behaviour, reply)) {
        normal(method, std::move(reply), std::move(arguments)...);
    }
}

// Only the last argument is checked, and only when it is Data. That is the editor content for the
// suggestion methods, and the body for send(endpoint, body). A call with no arguments or a
// non-Data last argument gets the standing behaviour.
template <typename... A> Behaviour StandInService::behaviourFor(const A&... arguments) {
    if constexpr (sizeof...(A) > 0) {
        // std::tie turns the pack into a tuple, so the last argument can be reached by index.
        const auto& last = std::get<sizeof...(A) - 1>(std::tie(arguments...));
        if constexpr (std::is_same_v<std::decay_t<decltype(last)>, Data>) {
            // The marker is plain ASCII, so it reads the same in the JSON as in the editor's text.
            if (const auto marked = behaviourMarkedIn(last.view())) {
                return *marked;
            }
        }
    }
    return standingBehaviour();
}

template <typename M> bool StandInService::interrupts(Behaviour behaviour, const Reply<M>& reply) {
    switch (behaviour) {
    case Behaviour::exit:
        log().info("Extension service exiting in the middle of a call.");
        platform::ProcessTerminator::shared().terminate(0);
        return true;
    case Behaviour::crash:
        // SIGKILL cannot be caught or ignored, so the process ends at once with no reply and no
        // cleanup.
        std::raise(SIGKILL);
        return true;
    case Behaviour::hang:
        // A copy of the reply block is kept alive until the process ends, so the caller waits with
        // no answer.
        keepUnanswered(std::make_shared<Reply<M>>(reply));
        return true;
    default:
        return false;
    }
}

template <typename M>
bool StandInService::bends([[maybe_unused]] Behaviour behaviour, [[maybe_unused]] const Reply<M>& reply) {
    // if constexpr drops the branches whose reply call would not compile for M's reply shape. For
    // a method with neither shape, bends() always returns false.
    if constexpr (repliesError<M>) {
        if (behaviour == Behaviour::error) {
            failWith(reply, {errorDomain, 1, "The stand-in extension service was asked to fail."});
            return true;
        }
        if (behaviour == Behaviour::cancelled) {
            failWith(reply, {errorDomain, -100, "The stand-in extension service was asked to cancel."});
            return true;
        }
    }
    if constexpr (repliesData<M>) {
        if (behaviour == Behaviour::noData || behaviour == Behaviour::badData) {
            // no-data sends neither data nor error, and bad-data sends the bytes "not JSON" with
            // no error.
            reply(behaviour == Behaviour::noData ? std::nullopt : std::optional(Data(std::string("not JSON"))),
                  std::nullopt);
            return true;
        }
    }
    return false;
}

// The error goes in the reply's error slot: the second one for (data?, error?), the only one for
// (error?).
template <typename M> void StandInService::failWith(const Reply<M>& reply, platform::NSErrorValue error) {
    if constexpr (repliesData<M>) {
        reply(std::nullopt, std::move(error));
    } else {
        reply(std::move(error));
    }
}

// A hanging call's reply block must never be destroyed: that would answer the caller with a failure.
void StandInService::keepUnanswered(std::shared_ptr<const void> reply) {
    // Both are allocated and never freed, so they survive static destruction at exit and no kept
    // block is ever destroyed.
    static auto* const mutex = new std::mutex();
    static auto* const kept = new std::vector<std::shared_ptr<const void>>();
    const std::lock_guard lock(*mutex);
    kept->push_back(std::move(reply));
}

void StandInService::normal(Protocol::GetXPCServiceVersion, Reply<Protocol::GetXPCServiceVersion> reply) const {
    reply(version_, build_);
}

void StandInService::normal(Protocol::GetXPCServiceAccessibilityPermission,
                            Reply<Protocol::GetXPCServiceAccessibilityPermission> reply) const {
    reply(status::ObservedAXStatus(status::ObservedAXStatus::trusted).rawValue());
}

void StandInService::normal(Protocol::GetXPCServiceExtensionPermission,
                            Reply<Protocol::GetXPCServiceExtensionPermission> reply) const {
    reply(status::ExtensionPermissionStatus(status::ExtensionPermissionStatus::enabled).rawValue());
}

void StandInService::normal(Protocol::GetXcodeInspectorData, Reply<Protocol::GetXcodeInspectorData> reply) const {
    // Fixed workspace and project root URLs, whatever the caller's state.
    const xpcshared::XcodeInspectorData data("file:///stand-in/Project.xcworkspace", "file:///stand-in/", std::nullopt,
                                             std::nullopt, std::nullopt);
    reply(Data(platform::json::encode(data)), std::nullopt);
}

void StandInService::normal(Protocol::Send, Reply<Protocol::Send> reply, std::string endpoint, Data body) const {
    answerRequest(endpoint, body, std::move(reply));
}

void StandInService::normal(Protocol::CustomCommand, Reply<Protocol::CustomCommand> reply, std::string id,
                            Data editorContent) const {
    // The label is the selector cut before its first "With", then a space and the id. If the
    // selector has no "With", find gives npos and substr keeps the whole selector.
    suggest(std::string(Protocol::CustomCommand::selector.substr(0, Protocol::CustomCommand::selector.find("With"))) +
                " " + id,
            editorContent, reply);
}

template <typename M>
void StandInService::suggest(const std::string& label, const Data& editorContent, const Reply<M>& reply) {
    // The editor content is let go of only once the reply is on its way.
    std::optional<xpcshared::EditorContent> content;
    try {
        // Only platform::Error is caught below; any other exception from decoding propagates out
        // of suggest() without a reply being sent here.
        content = platform::json::decode<xpcshared::EditorContent>(editorContent.span());
    } catch (const platform::Error& error) {
        // An editor content that cannot be read.
        failWith(reply, {error.domain(), error.code(), error.localizedDescription()});
        return;
    }
    // content holds a value here, because every caught decode failure has already returned.
    reply(Data(platform::json::encode(standInSuggestion(*content, label))), std::nullopt);
}

StandInListenerDelegate::StandInListenerDelegate(std::string version, std::string build)
    : version_(std::move(version)), build_(std::move(build)) {}

// All handlers and the exported object are set before resume() starts the connection. Each
// connection gets its own StandInService with the same version and build.
bool StandInListenerDelegate::shouldAcceptNewConnection(const platform::xpc::Listener&,
                                                        const platform::xpc::Connection& newConnection) {
    log().info("Accepted connection.");
    newConnection.setInvalidationHandler([] { log().info("Connection ended."); });
    newConnection.setExportedInterface(Protocol::interface());
    newConnection.setExportedObject(std::make_shared<StandInService>(version_, build_));
    newConnection.resume();
    return true;
}

} // namespace extensionservice
