#include "XPCShared/XPCExtensionService.hpp"

#include "Platform/Foundation/DecodingError.hpp"
#include "Platform/Runtime/Dispatch.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Platform/Runtime/Task.hpp"

#include <cassert>

namespace xpcshared {

using platform::xpc::Data;
using P = XPCServiceProtocol;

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
        platform::post(platform::globalExecutor(), [released = std::move(editorContent)] {});
    }
    return json;
}

// Reads an integer reply as the raw value of status type S (see invalidRawValue).
template <typename S> auto rawValueReply(std::string_view type) {
    return [type](std::int64_t rawValue) {
        if (const std::optional<S> status = S::fromRawValue(rawValue)) {
            return *status;
        }
        throw invalidRawValue(type, rawValue);
    };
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

boost::asio::awaitable<RemoteTarget> XPCExtensionService::ConnectingRoute::target() const {
    auto found = co_await client->connectionForCall();
    co_return RemoteTarget{std::move(found.second), std::move(found.first)};
}

std::exception_ptr XPCExtensionService::ConnectingRoute::failure(std::exception_ptr error) {
    return std::make_exception_ptr(XPCExtensionServiceError::xpcServiceError(std::move(error)));
}

RemoteTarget XPCExtensionService::HeldRoute::target() const {
    if (std::shared_ptr<XPCService> service = client->service()) {
        if (std::optional<platform::xpc::Connection> connection = service->connection()) {
            return {std::move(*connection), std::move(service)};
        }
    }
    throw XPCExtensionServiceError::failedToCreateXPCConnection();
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

template <typename M, typename T, typename Finish>
boost::asio::awaitable<T> XPCExtensionService::call(typename M::Arguments arguments, Finish finish) {
    auto body = typedCall<M, T>(std::move(arguments), std::move(finish));
    ConnectingRoute route{shared_from_this()};
    co_return co_await withRemoteProxy<T>(std::move(route), std::move(body));
}

template <typename M, typename... Leading>
boost::asio::awaitable<std::optional<UpdatedContent>>
XPCExtensionService::requestUpdatedContent(EditorContent&& editorContent, Leading... leading) {
    // Written before anything is asked: a payload that cannot be written costs no trip to Parlex. Written here, off
    // the actor, so that large payloads do not hold up other calls' connection work. (Called only at the start of
    // the calling coroutine, whose own parameter the content is: it is still alive here.)
    typename M::Arguments arguments(std::move(leading)..., writeAndRelease(std::move(editorContent)));
    co_return co_await call<M, std::optional<UpdatedContent>>(std::move(arguments),
                                                              jsonReply<std::optional<UpdatedContent>>);
}

template <typename M>
boost::asio::awaitable<void> XPCExtensionService::requestWithErrorReply(typename M::Arguments arguments) {
    co_await call<M, void>(std::move(arguments), [](std::optional<platform::NSErrorValue> error) {
        if (error) {
            throw std::move(*error);
        }
    });
}

boost::asio::awaitable<bool> XPCExtensionService::launchIfNeeded() {
    co_return (co_await bridge_->launchExtensionServiceIfNeeded()).has_value();
}

boost::asio::awaitable<XPCExtensionService::Version> XPCExtensionService::getXPCServiceVersion() {
    co_return co_await call<P::GetXPCServiceVersion, Version>({}, [](std::string version, std::string build) {
        return Version{std::move(version), std::move(build)};
    });
}

boost::asio::awaitable<status::ObservedAXStatus> XPCExtensionService::getXPCServiceAccessibilityPermission() {
    co_return co_await call<P::GetXPCServiceAccessibilityPermission, status::ObservedAXStatus>(
        {}, rawValueReply<status::ObservedAXStatus>("ObservedAXStatus"));
}

boost::asio::awaitable<status::ExtensionPermissionStatus> XPCExtensionService::getXPCServiceExtensionPermission() {
    co_return co_await call<P::GetXPCServiceExtensionPermission, status::ExtensionPermissionStatus>(
        {}, rawValueReply<status::ExtensionPermissionStatus>("ExtensionPermissionStatus"));
}

boost::asio::awaitable<std::optional<UpdatedContent>>
XPCExtensionService::getSuggestedCode(EditorContent editorContent) {
    co_return co_await requestUpdatedContent<P::GetSuggestedCode>(std::move(editorContent));
}

boost::asio::awaitable<std::optional<UpdatedContent>>
XPCExtensionService::getNextSuggestedCode(EditorContent editorContent) {
    co_return co_await requestUpdatedContent<P::GetNextSuggestedCode>(std::move(editorContent));
}

boost::asio::awaitable<std::optional<UpdatedContent>>
XPCExtensionService::getPreviousSuggestedCode(EditorContent editorContent) {
    co_return co_await requestUpdatedContent<P::GetPreviousSuggestedCode>(std::move(editorContent));
}

boost::asio::awaitable<std::optional<UpdatedContent>>
XPCExtensionService::getSuggestionAcceptedCode(EditorContent editorContent) {
    co_return co_await requestUpdatedContent<P::GetSuggestionAcceptedCode>(std::move(editorContent));
}

boost::asio::awaitable<std::optional<UpdatedContent>>
XPCExtensionService::getSuggestionRejectedCode(EditorContent editorContent) {
    co_return co_await requestUpdatedContent<P::GetSuggestionRejectedCode>(std::move(editorContent));
}

boost::asio::awaitable<std::optional<UpdatedContent>>
XPCExtensionService::getRealtimeSuggestedCode(EditorContent editorContent) {
    co_return co_await requestUpdatedContent<P::GetRealtimeSuggestedCode>(std::move(editorContent));
}

boost::asio::awaitable<std::optional<UpdatedContent>>
XPCExtensionService::getPromptToCodeAcceptedCode(EditorContent editorContent) {
    co_return co_await requestUpdatedContent<P::GetPromptToCodeAcceptedCode>(std::move(editorContent));
}

boost::asio::awaitable<void> XPCExtensionService::toggleRealtimeSuggestion() {
    co_await requestWithErrorReply<P::ToggleRealtimeSuggestion>({});
}

boost::asio::awaitable<void> XPCExtensionService::prefetchRealtimeSuggestions(EditorContent editorContent) {
    std::optional<Data> json;
    try {
        json.emplace(writeAndRelease(std::move(editorContent)));
    } catch (...) {
        co_return;
    }
    // Named before the co_await, as every argument with a destructor here: GCC 12 destroys some temporaries of a
    // co_await expression twice.
    P::PrefetchRealtimeSuggestions::Arguments arguments(std::move(*json));
    try {
        co_await call<P::PrefetchRealtimeSuggestions, void>(std::move(arguments), emptyReply);
    } catch (...) {
        // A prefetch is a hint; whoever asked has nothing to do about its failure.
    }
}

boost::asio::awaitable<void> XPCExtensionService::openChat() {
    co_await requestWithErrorReply<P::OpenChat>({});
}

boost::asio::awaitable<std::optional<UpdatedContent>> XPCExtensionService::promptToCode(EditorContent editorContent) {
    co_return co_await requestUpdatedContent<P::PromptToCode>(std::move(editorContent));
}

boost::asio::awaitable<std::optional<UpdatedContent>> XPCExtensionService::customCommand(std::string id,
                                                                                         EditorContent editorContent) {
    co_return co_await requestUpdatedContent<P::CustomCommand>(std::move(editorContent), std::move(id));
}

boost::asio::awaitable<void> XPCExtensionService::showCodeAnnotationMenu(std::int64_t line, std::int64_t column) {
    co_await requestWithErrorReply<P::ShowCodeAnnotationMenu>({line, column});
}

boost::asio::awaitable<void> XPCExtensionService::quitService() {
    auto body = typedCall<P::Quit, void>({}, emptyReply);
    HeldRoute route{shared_from_this()};
    co_await withRemoteProxy<void>(std::move(route), std::move(body));
}

boost::asio::awaitable<void> XPCExtensionService::postNotification(std::string name) {
    P::PostNotification::Arguments arguments(std::move(name));
    co_await call<P::PostNotification, void>(std::move(arguments), emptyReply);
}

boost::asio::awaitable<XcodeInspectorData> XPCExtensionService::getXcodeInspectorData() {
    co_return co_await call<P::GetXcodeInspectorData, XcodeInspectorData>({}, jsonReply<XcodeInspectorData>);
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
