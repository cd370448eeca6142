#include "StandInService.hpp"

#include "Logger/Logger.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/Foundation/ProcessTerminator.hpp"
#include "StandInSuggestion.hpp"
#include "Status/ExtensionPermissionStatus.hpp"
#include "Status/ObservedAXStatus.hpp"
#include "XPCShared/ExtensionServiceRequests.hpp"
#include "XPCShared/XPCRequestNotHandledError.hpp"
#include "XPCShared/XPCServiceProtocol.hpp"
#include "XPCShared/XcodeInspectorData.hpp"

#include <csignal>
#include <memory>
#include <mutex>
#include <vector>

namespace extensionservice {

using platform::xpc::Arguments;
using platform::xpc::Data;
using platform::xpc::Kind;
using platform::xpc::ReplyToken;
using platform::xpc::Value;
using xpcshared::ExtensionServiceRequests;
using Protocol = xpcshared::XPCServiceProtocol;

namespace {

constexpr const char* errorDomain = "StandInExtensionService";

const logger::Logger& log() {
    return logger::Logger::extension();
}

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

// A hanging call's token must never be destroyed: that would answer the caller with a failure.
void keepUnanswered(ReplyToken reply) {
    static auto* const mutex = new std::mutex();
    static auto* const kept = new std::vector<ReplyToken>();
    const std::lock_guard lock(*mutex);
    kept->push_back(std::move(reply));
}

void answerRequest(const std::string& endpoint, const Data& body, ReplyToken reply) {
    // Each request type is tried in turn, so the token is shared by the attempts and answered by the one that hits.
    auto token = std::make_shared<ReplyToken>(std::move(reply));
    auto replyWith = [token](std::optional<Data> data, std::exception_ptr failure) {
        token->reply({data ? Value(std::move(*data)) : Value(), failure ? Value(errorValue(failure)) : Value()});
    };
    using OpenExtensionManager = ExtensionServiceRequests::OpenExtensionManager;
    using GetExtensionSuggestionServices = ExtensionServiceRequests::GetExtensionSuggestionServices;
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
    replyWith(std::nullopt, std::make_exception_ptr(xpcshared::XPCRequestNotHandledError()));
}

} // namespace

StandInService::StandInService(std::string version, std::string build)
    : version_(std::move(version)), build_(std::move(build)) {}

void StandInService::handle(std::string_view selector, Arguments arguments, ReplyToken reply) {
    log().info(received(selector, arguments));
    if (selector == Protocol::quitSelector) {
        // As the application does: it ends, and the caller sees its connection go away.
        log().info("Extension service quitting.");
        platform::ProcessTerminator::shared().terminate(0);
        return;
    }
    if (selector == Protocol::postNotificationSelector) {
        if (const auto marked = behaviourMarkedIn(arguments.front().text())) {
            setStandingBehaviour(*marked);
        }
        reply.reply({});
        return;
    }
    Behaviour behaviour = standingBehaviour();
    if (!arguments.empty() && arguments.back().kind() == Kind::data) {
        // The marker is plain ASCII, so it reads the same in the JSON as in the editor's text.
        if (const auto marked = behaviourMarkedIn(arguments.back().data().view())) {
            behaviour = *marked;
        }
    }
    switch (behaviour) {
    case Behaviour::exit:
        log().info("Extension service exiting in the middle of a call.");
        platform::ProcessTerminator::shared().terminate(0);
        return;
    case Behaviour::crash:
        std::raise(SIGKILL);
        return;
    case Behaviour::hang:
        keepUnanswered(std::move(reply));
        return;
    default:
        answer(selector, arguments, behaviour, std::move(reply));
    }
}

void StandInService::answer(std::string_view selector, const Arguments& arguments, Behaviour behaviour,
                            ReplyToken reply) const {
    const auto& kinds = Protocol::interface().method(selector)->reply;
    const bool repliesData = !kinds.empty() && kinds.front().kind == Kind::data;
    const bool repliesError = !kinds.empty() && kinds.back().kind == Kind::error;
    const auto failWith = [&](platform::NSErrorValue error) {
        Arguments values;
        if (repliesData) {
            values.emplace_back();
        }
        values.emplace_back(std::move(error));
        reply.reply(std::move(values));
    };

    if (repliesError && behaviour == Behaviour::error) {
        failWith({errorDomain, 1, "The stand-in extension service was asked to fail."});
    } else if (repliesError && behaviour == Behaviour::cancelled) {
        failWith({errorDomain, -100, "The stand-in extension service was asked to cancel."});
    } else if (repliesData && behaviour == Behaviour::noData) {
        reply.reply({Value(), Value()});
    } else if (repliesData && behaviour == Behaviour::badData) {
        reply.reply({Data(std::string("not JSON")), Value()});
    } else if (selector == Protocol::sendSelector) {
        answerRequest(arguments[0].text(), arguments[1].data(), std::move(reply));
    } else {
        // The editor content a suggestion method reads is let go of only once the reply is on its way.
        std::optional<xpcshared::EditorContent> editorContent;
        try {
            reply.reply(normalReply(selector, arguments, editorContent));
        } catch (const platform::Error& error) {
            // An editor content that cannot be read.
            failWith({error.domain(), error.code(), error.localizedDescription()});
        }
    }
}

Arguments StandInService::normalReply(std::string_view selector, const Arguments& arguments,
                                      std::optional<xpcshared::EditorContent>& editorContent) const {
    using P = Protocol;
    if (selector == P::getXPCServiceVersionSelector) {
        return {version_, build_};
    }
    if (selector == P::getXPCServiceAccessibilityPermissionSelector) {
        return {status::ObservedAXStatus(status::ObservedAXStatus::trusted).rawValue()};
    }
    if (selector == P::getXPCServiceExtensionPermissionSelector) {
        return {status::ExtensionPermissionStatus(status::ExtensionPermissionStatus::enabled).rawValue()};
    }
    if (selector == P::getXcodeInspectorDataSelector) {
        const xpcshared::XcodeInspectorData data("file:///stand-in/Project.xcworkspace", "file:///stand-in/",
                                                 std::nullopt, std::nullopt, std::nullopt);
        return {Data(platform::json::encode(data)), Value()};
    }
    const auto& kinds = P::interface().method(selector)->reply;
    if (!kinds.empty() && kinds.front().kind == Kind::data) {
        // A suggestion method, labelled with its name: the selector up to "With".
        std::string label(selector.substr(0, selector.find("With")));
        if (selector == P::customCommandSelector) {
            label += " " + arguments.front().text();
        }
        editorContent = platform::json::decode<xpcshared::EditorContent>(arguments.back().data().span());
        return {Data(platform::json::encode(standInSuggestion(*editorContent, label))), Value()};
    }
    // Replies of nothing, or of an optional error only.
    return Arguments(kinds.size());
}

StandInListenerDelegate::StandInListenerDelegate(std::string version, std::string build)
    : version_(std::move(version)), build_(std::move(build)) {}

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
