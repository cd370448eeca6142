#include "XPCShared/XPCExtensionService.hpp"

#include "Platform/Foundation/DecodingError.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Platform/Runtime/Task.hpp"

#include <boost/asio/post.hpp>

#include <cassert>

namespace xpcshared {

using platform::xpc::Arguments;
using platform::xpc::Data;
using platform::xpc::Proxy;

namespace {

// An integer that is none of the type's cases fails as the JSON decoder fails on an unknown raw value, so that
// callers never see a status outside the listed ones.
platform::DecodingError invalidRawValue(std::string_view type, std::int64_t rawValue) {
    return platform::DecodingError::dataCorrupted({}, "Cannot initialize " + std::string(type) +
                                                          " from invalid Int64 value " + std::to_string(rawValue));
}

// From this size on, letting go of an editor content (thousands of lines, each its own allocation) costs more than
// handing it to another thread.
constexpr std::size_t largeDocumentLines = 1024;

// The editor content as the JSON a suggestion call sends. The content itself is no longer needed then: a large one
// is let go of on the global pool while the call is under way, off the caller's path.
Data writeAndRelease(EditorContent&& editorContent) {
    Data json(platform::json::encode(editorContent));
    if (editorContent.lines.size() >= largeDocumentLines) {
        boost::asio::post(platform::globalExecutor(), [released = std::move(editorContent)] {});
    }
    return json;
}

} // namespace

std::shared_ptr<XPCExtensionService> XPCExtensionService::make(const logger::Logger& logger) {
    return make(logger, std::make_shared<XPCParlex>(logger));
}

std::shared_ptr<XPCExtensionService> XPCExtensionService::make(const logger::Logger& logger,
                                                               std::shared_ptr<XPCParlex> bridge,
                                                               platform::Executor connectionExecutor) {
    return std::shared_ptr<XPCExtensionService>(
        new XPCExtensionService(logger, std::move(bridge), std::move(connectionExecutor)));
}

XPCExtensionService::XPCExtensionService(const logger::Logger& logger, std::shared_ptr<XPCParlex> bridge,
                                         platform::Executor connectionExecutor)
    : logger_(logger), bridge_(std::move(bridge)), connectionExecutor_(std::move(connectionExecutor)) {}

XPCExtensionService::~XPCExtensionService() = default;

std::shared_ptr<XPCService> XPCExtensionService::service() const {
    assert(XPCServiceActor::shared().isCurrent());
    return service_;
}

void XPCExtensionService::setService(std::shared_ptr<XPCService> service) {
    assert(XPCServiceActor::shared().isCurrent());
    service_ = std::move(service);
}

boost::asio::awaitable<std::pair<std::shared_ptr<XPCService>, platform::xpc::Connection>>
XPCExtensionService::connectionForCall() {
    if (std::shared_ptr<XPCService> held = service()) {
        if (std::optional<platform::xpc::Connection> connection = held->connection()) {
            co_return std::pair{std::move(held), std::move(*connection)};
        }
    }
    // While Parlex answers, the actor runs other calls; they may ask Parlex too, and whichever installs its wrapper
    // last keeps it.
    const std::optional<platform::xpc::Endpoint> endpoint = co_await bridge_->launchExtensionServiceIfNeeded();
    if (!endpoint) {
        throw XPCExtensionServiceError::failedToGetServiceEndpoint();
    }
    auto created = XPCService::make(XPCService::Kind::anonymous(*endpoint), XPCServiceProtocol::interface(), logger_,
                                    connectionExecutor_);
    created->setDelegate(weak_from_this());
    setService(created);
    std::optional<platform::xpc::Connection> connection = created->connection();
    if (!connection) {
        throw XPCExtensionServiceError::failedToCreateXPCConnection();
    }
    co_return std::pair{std::move(created), std::move(*connection)};
}

boost::asio::awaitable<std::optional<UpdatedContent>>
XPCExtensionService::requestUpdatedContent(EditorContent&& editorContent, std::string_view selector,
                                           std::optional<std::string> leadingText) {
    // Written before anything is asked: a payload that cannot be written costs no trip to Parlex. Written here, off
    // the actor, so that large payloads do not hold up other calls' connection work. (Called only at the start of
    // the calling coroutine, whose own parameter the content is: it is still alive here.)
    Data json = writeAndRelease(std::move(editorContent));
    Arguments arguments;
    if (leadingText) {
        arguments.emplace_back(std::move(*leadingText));
    }
    arguments.emplace_back(std::move(json));
    auto body = [selector, arguments = std::move(arguments)](
                    const Proxy& proxy, AutoFinishContinuation<std::optional<UpdatedContent>> continuation) {
        proxy.call(selector, arguments,
                   [continuation](Arguments values) { finishWithJSONReply(continuation, values); });
    };
    co_return co_await withExtensionServiceProxy<std::optional<UpdatedContent>>(std::move(body));
}

boost::asio::awaitable<void> XPCExtensionService::requestWithErrorReply(std::string_view selector,
                                                                        Arguments arguments) {
    auto body = [selector, arguments = std::move(arguments)](const Proxy& proxy,
                                                             AutoFinishContinuation<void> continuation) {
        proxy.call(selector, arguments, [continuation](Arguments values) {
            if (!values[0].isAbsent()) {
                continuation.finishThrowing(values[0].error());
            } else {
                continuation.finishReturning();
            }
        });
    };
    co_await withExtensionServiceProxy<void>(std::move(body));
}

boost::asio::awaitable<bool> XPCExtensionService::launchIfNeeded() {
    co_return (co_await bridge_->launchExtensionServiceIfNeeded()).has_value();
}

boost::asio::awaitable<XPCExtensionService::Version> XPCExtensionService::getXPCServiceVersion() {
    co_return co_await withExtensionServiceProxy<Version>(
        [](const Proxy& proxy, AutoFinishContinuation<Version> continuation) {
            proxy.call(XPCServiceProtocol::getXPCServiceVersionSelector, {}, [continuation](Arguments values) {
                continuation.finishReturning(Version{values[0].text(), values[1].text()});
            });
        });
}

boost::asio::awaitable<status::ObservedAXStatus> XPCExtensionService::getXPCServiceAccessibilityPermission() {
    co_return co_await withExtensionServiceProxy<status::ObservedAXStatus>(
        [](const Proxy& proxy, AutoFinishContinuation<status::ObservedAXStatus> continuation) {
            proxy.call(XPCServiceProtocol::getXPCServiceAccessibilityPermissionSelector, {},
                       [continuation](Arguments values) {
                           const std::int64_t rawValue = values[0].integer();
                           if (const auto permission = status::ObservedAXStatus::fromRawValue(rawValue)) {
                               continuation.finishReturning(*permission);
                           } else {
                               continuation.finishThrowing(invalidRawValue("ObservedAXStatus", rawValue));
                           }
                       });
        });
}

boost::asio::awaitable<status::ExtensionPermissionStatus> XPCExtensionService::getXPCServiceExtensionPermission() {
    co_return co_await withExtensionServiceProxy<status::ExtensionPermissionStatus>(
        [](const Proxy& proxy, AutoFinishContinuation<status::ExtensionPermissionStatus> continuation) {
            proxy.call(XPCServiceProtocol::getXPCServiceExtensionPermissionSelector, {},
                       [continuation](Arguments values) {
                           const std::int64_t rawValue = values[0].integer();
                           if (const auto permission = status::ExtensionPermissionStatus::fromRawValue(rawValue)) {
                               continuation.finishReturning(*permission);
                           } else {
                               continuation.finishThrowing(invalidRawValue("ExtensionPermissionStatus", rawValue));
                           }
                       });
        });
}

boost::asio::awaitable<std::optional<UpdatedContent>>
XPCExtensionService::getSuggestedCode(EditorContent editorContent) {
    co_return co_await requestUpdatedContent(std::move(editorContent), XPCServiceProtocol::getSuggestedCodeSelector);
}

boost::asio::awaitable<std::optional<UpdatedContent>>
XPCExtensionService::getNextSuggestedCode(EditorContent editorContent) {
    co_return co_await requestUpdatedContent(std::move(editorContent),
                                             XPCServiceProtocol::getNextSuggestedCodeSelector);
}

boost::asio::awaitable<std::optional<UpdatedContent>>
XPCExtensionService::getPreviousSuggestedCode(EditorContent editorContent) {
    co_return co_await requestUpdatedContent(std::move(editorContent),
                                             XPCServiceProtocol::getPreviousSuggestedCodeSelector);
}

boost::asio::awaitable<std::optional<UpdatedContent>>
XPCExtensionService::getSuggestionAcceptedCode(EditorContent editorContent) {
    co_return co_await requestUpdatedContent(std::move(editorContent),
                                             XPCServiceProtocol::getSuggestionAcceptedCodeSelector);
}

boost::asio::awaitable<std::optional<UpdatedContent>>
XPCExtensionService::getSuggestionRejectedCode(EditorContent editorContent) {
    co_return co_await requestUpdatedContent(std::move(editorContent),
                                             XPCServiceProtocol::getSuggestionRejectedCodeSelector);
}

boost::asio::awaitable<std::optional<UpdatedContent>>
XPCExtensionService::getRealtimeSuggestedCode(EditorContent editorContent) {
    co_return co_await requestUpdatedContent(std::move(editorContent),
                                             XPCServiceProtocol::getRealtimeSuggestedCodeSelector);
}

boost::asio::awaitable<std::optional<UpdatedContent>>
XPCExtensionService::getPromptToCodeAcceptedCode(EditorContent editorContent) {
    co_return co_await requestUpdatedContent(std::move(editorContent),
                                             XPCServiceProtocol::getPromptToCodeAcceptedCodeSelector);
}

boost::asio::awaitable<void> XPCExtensionService::toggleRealtimeSuggestion() {
    co_await requestWithErrorReply(XPCServiceProtocol::toggleRealtimeSuggestionSelector, Arguments());
}

boost::asio::awaitable<void> XPCExtensionService::prefetchRealtimeSuggestions(EditorContent editorContent) {
    std::optional<Data> json;
    try {
        json.emplace(writeAndRelease(std::move(editorContent)));
    } catch (...) {
        co_return;
    }
    auto body = [json = std::move(*json)](const Proxy& proxy, AutoFinishContinuation<void> continuation) {
        proxy.call(XPCServiceProtocol::prefetchRealtimeSuggestionsSelector, {json},
                   [continuation](Arguments) { continuation.finishReturning(); });
    };
    try {
        co_await withExtensionServiceProxy<void>(std::move(body));
    } catch (...) {
        // A prefetch is a hint; whoever asked has nothing to do about its failure.
    }
}

boost::asio::awaitable<void> XPCExtensionService::openChat() {
    co_await requestWithErrorReply(XPCServiceProtocol::openChatSelector, Arguments());
}

boost::asio::awaitable<std::optional<UpdatedContent>> XPCExtensionService::promptToCode(EditorContent editorContent) {
    co_return co_await requestUpdatedContent(std::move(editorContent), XPCServiceProtocol::promptToCodeSelector);
}

boost::asio::awaitable<std::optional<UpdatedContent>> XPCExtensionService::customCommand(std::string id,
                                                                                         EditorContent editorContent) {
    co_return co_await requestUpdatedContent(std::move(editorContent), XPCServiceProtocol::customCommandSelector,
                                             std::move(id));
}

boost::asio::awaitable<void> XPCExtensionService::showCodeAnnotationMenu(std::int64_t line, std::int64_t column) {
    // Built before the co_await: GCC 12 cannot keep a braced list alive across one.
    Arguments arguments{line, column};
    co_await requestWithErrorReply(XPCServiceProtocol::showCodeAnnotationMenuSelector, std::move(arguments));
}

boost::asio::awaitable<void> XPCExtensionService::quitService() {
    co_await withExistingExtensionServiceProxy<void>([](const Proxy& proxy, AutoFinishContinuation<void> continuation) {
        proxy.call(XPCServiceProtocol::quitSelector, {}, [continuation](Arguments) { continuation.finishReturning(); });
    });
}

boost::asio::awaitable<void> XPCExtensionService::postNotification(std::string name) {
    auto body = [name = std::move(name)](const Proxy& proxy, AutoFinishContinuation<void> continuation) {
        proxy.call(XPCServiceProtocol::postNotificationSelector, {name},
                   [continuation](Arguments) { continuation.finishReturning(); });
    };
    co_await withExtensionServiceProxy<void>(std::move(body));
}

boost::asio::awaitable<XcodeInspectorData> XPCExtensionService::getXcodeInspectorData() {
    co_return co_await withExtensionServiceProxy<XcodeInspectorData>(
        [](const Proxy& proxy, AutoFinishContinuation<XcodeInspectorData> continuation) {
            proxy.call(XPCServiceProtocol::getXcodeInspectorDataSelector, {},
                       [continuation](Arguments values) { finishWithJSONReply(continuation, values); });
        });
}

void XPCExtensionService::dropServiceLater() {
    platform::Task::detached(XPCServiceActor::shared().strand(),
                             [self = shared_from_this()]() -> boost::asio::awaitable<void> {
                                 self->setService(nullptr);
                                 co_return;
                             });
}

boost::asio::awaitable<void> XPCExtensionService::connectionDidInvalidate() {
    dropServiceLater();
    co_return;
}

boost::asio::awaitable<void> XPCExtensionService::connectionDidInterrupt() {
    dropServiceLater();
    co_return;
}

} // namespace xpcshared
