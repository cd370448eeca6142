#pragma once
#include "Logger/Logger.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Platform/XPC/DefaultExecutor.hpp"
#include "Platform/XPC/Proxy.hpp"
#include "Status/ExtensionPermissionStatus.hpp"
#include "Status/ObservedAXStatus.hpp"
#include "XPCShared/AutoFinishContinuation.hpp"
#include "XPCShared/EditorContent.hpp"
#include "XPCShared/ExtensionServiceRequestType.hpp"
#include "XPCShared/JSONCoding.hpp"
#include "XPCShared/NoDataError.hpp"
#include "XPCShared/UpdatedContent.hpp"
#include "XPCShared/WithRemoteProxy.hpp"
#include "XPCShared/XPCExtensionServiceError.hpp"
#include "XPCShared/XPCParlex.hpp"
#include "XPCShared/XPCService.hpp"
#include "XPCShared/XPCServiceActor.hpp"
#include "XPCShared/XPCServiceDelegate.hpp"
#include "XPCShared/XPCServiceProtocol.hpp"
#include "XPCShared/XcodeInspectorData.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace xpcshared {

// The client of the extension service application. It asks Parlex (through a Parlex client of its own) for the
// extension service's listener endpoint, opens a connection to it in an XPCService wrapper and keeps using that
// connection until the wrapper reports it interrupted or invalidated; then the next call asks Parlex again. The
// suggestion calls send the editor state as JSON and read the updated content from the reply.
//
// Failures: the remote call's errors arrive wrapped in XPCExtensionServiceError::xpcServiceError; Parlex's errors
// (XPCParlexError), failedToGetServiceEndpoint and failedToCreateXPCConnection come unwrapped, and so does the JSON
// encoder's error of a suggestion call, which is thrown before anything is asked; prefetchRealtimeSuggestions drops
// every failure.
//
// Owned through a shared_ptr (make()), since its wrappers hold it as their delegate only weakly and its notification
// tasks keep it alive until they have run. The operations may be called from any task, several at once; the one
// piece of state, the current wrapper, is read and written only on XPCServiceActor, and every call leaves the actor
// while it waits, so the caller continues on its own executor.
class XPCExtensionService : public XPCServiceDelegate, public std::enable_shared_from_this<XPCExtensionService> {
public:
    // The two texts of getXPCServiceVersion().
    struct Version {
        std::string version;
        std::string build;
        friend bool operator==(const Version&, const Version&) = default;
    };

    // With a Parlex client for the main bundle's BUNDLE_IDENTIFIER_BASE. Opens nothing. `logger` must outlive the
    // client; it is handed to the Parlex client and to every wrapper.
    static std::shared_ptr<XPCExtensionService> make(const logger::Logger& logger);
    // With the Parlex client given (another base, a stand-in) and the executor the extension service connections
    // run their handlers on.
    static std::shared_ptr<XPCExtensionService>
    make(const logger::Logger& logger, std::shared_ptr<XPCParlex> bridge,
         platform::Executor connectionExecutor = platform::xpc::defaultExecutor());

    ~XPCExtensionService() override;
    XPCExtensionService(const XPCExtensionService&) = delete;
    XPCExtensionService& operator=(const XPCExtensionService&) = delete;

    // On XPCServiceActor: the wrapper of the current connection, absent until a call got an endpoint and again
    // after a notification.
    virtual std::shared_ptr<XPCService> service() const;
    virtual void setService(std::shared_ptr<XPCService> service);

    // Whether Parlex hands out an endpoint now (asking it starts the extension service when needed). Keeps nothing
    // and opens no connection; Parlex's error comes unchanged.
    virtual boost::asio::awaitable<bool> launchIfNeeded();
    virtual boost::asio::awaitable<Version> getXPCServiceVersion();
    // An integer outside the type's cases fails the call with xpcServiceError wrapping a DecodingError.
    virtual boost::asio::awaitable<status::ObservedAXStatus> getXPCServiceAccessibilityPermission();
    virtual boost::asio::awaitable<status::ExtensionPermissionStatus> getXPCServiceExtensionPermission();

    // Absent when the reply carried neither data nor error.
    virtual boost::asio::awaitable<std::optional<UpdatedContent>> getSuggestedCode(EditorContent editorContent);
    virtual boost::asio::awaitable<std::optional<UpdatedContent>> getNextSuggestedCode(EditorContent editorContent);
    virtual boost::asio::awaitable<std::optional<UpdatedContent>> getPreviousSuggestedCode(EditorContent editorContent);
    virtual boost::asio::awaitable<std::optional<UpdatedContent>>
    getSuggestionAcceptedCode(EditorContent editorContent);
    virtual boost::asio::awaitable<std::optional<UpdatedContent>>
    getSuggestionRejectedCode(EditorContent editorContent);
    virtual boost::asio::awaitable<std::optional<UpdatedContent>> getRealtimeSuggestedCode(EditorContent editorContent);
    virtual boost::asio::awaitable<std::optional<UpdatedContent>>
    getPromptToCodeAcceptedCode(EditorContent editorContent);
    virtual boost::asio::awaitable<void> toggleRealtimeSuggestion();
    // Never throws.
    virtual boost::asio::awaitable<void> prefetchRealtimeSuggestions(EditorContent editorContent);
    virtual boost::asio::awaitable<void> openChat();
    virtual boost::asio::awaitable<std::optional<UpdatedContent>> promptToCode(EditorContent editorContent);
    virtual boost::asio::awaitable<std::optional<UpdatedContent>> customCommand(std::string id,
                                                                                EditorContent editorContent);
    virtual boost::asio::awaitable<void> showCodeAnnotationMenu(std::int64_t line, std::int64_t column);
    // Only on a connection already held: without one it throws failedToCreateXPCConnection and asks nobody.
    virtual boost::asio::awaitable<void> quitService();
    virtual boost::asio::awaitable<void> postNotification(std::string name);

    // A typed request on the generic channel. A reply without data fails with xpcServiceError wrapping NoDataError;
    // a request that cannot be written fails with xpcServiceError wrapping the encoder's error (after the
    // connection was made, since the writing happens in the call's body).
    template <ExtensionServiceRequestType R> boost::asio::awaitable<typename R::ResponseBody> send(R requestBody);

    boost::asio::awaitable<XcodeInspectorData> getXcodeInspectorData();

    // From the wrappers (XPCServiceDelegate): each starts a task on XPCServiceActor that lets go of the current
    // wrapper, and returns without waiting for it.
    boost::asio::awaitable<void> connectionDidInvalidate() final;
    boost::asio::awaitable<void> connectionDidInterrupt() final;

    const logger::Logger& logger() const noexcept { return logger_; }
    const std::shared_ptr<XPCParlex>& bridge() const noexcept { return bridge_; }

protected:
    XPCExtensionService(const logger::Logger& logger, std::shared_ptr<XPCParlex> bridge,
                        platform::Executor connectionExecutor);

private:
    // How this client's calls reach the extension service (RemoteRoutes); both report the call's own errors wrapped
    // in xpcServiceError and keep the wrapper until the call has ended.
    // The connection rule: the held wrapper's connection, or a new wrapper on an endpoint from Parlex.
    struct ConnectingRoute {
        std::shared_ptr<XPCExtensionService> client;
        boost::asio::awaitable<RemoteTarget> target() const;
        static std::exception_ptr failure(std::exception_ptr error);
    };
    // A connection already held only; none held is failedToCreateXPCConnection, unwrapped.
    struct HeldRoute {
        std::shared_ptr<XPCExtensionService> client;
        RemoteTarget target() const;
        static std::exception_ptr failure(std::exception_ptr error) { return ConnectingRoute::failure(error); }
    };

    template <typename T> struct IsOptional : std::false_type {};
    template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};

    // On XPCServiceActor: the wrapper to call on, asking Parlex for an endpoint and installing a new wrapper when
    // none is held (or the held one gives no connection), with the connection it gives.
    boost::asio::awaitable<std::pair<std::shared_ptr<XPCService>, platform::xpc::Connection>> connectionForCall();

    // Calls the typed method M through the connection rule; the result is what `finish` makes of the reply.
    template <typename M, typename T, typename Finish>
    boost::asio::awaitable<T> call(typename M::Arguments arguments, Finish finish);

    // The result of a reply of (JSON data or nothing, error or nothing): the error when there is one, else the data
    // decoded; a reply with neither is nothing for an optional result and NoDataError otherwise.
    template <typename T>
    static T jsonReply(std::optional<platform::xpc::Data> data, std::optional<platform::NSErrorValue> error);

    // Writes the editor content (its encoder error thrown as it is) and lets go of it, then calls M with the
    // arguments before the content and the JSON, and reads the reply as an optional UpdatedContent. The content is
    // taken over before the first suspension: the caller's own parameter may be passed.
    template <typename M, typename... Leading>
    boost::asio::awaitable<std::optional<UpdatedContent>> requestUpdatedContent(EditorContent&& editorContent,
                                                                                Leading... leading);
    // Calls M, whose reply is an optional error only.
    template <typename M> boost::asio::awaitable<void> requestWithErrorReply(typename M::Arguments arguments);
    void dropServiceLater();

    std::shared_ptr<XPCService> service_; // XPCServiceActor only
    const logger::Logger& logger_;
    const std::shared_ptr<XPCParlex> bridge_;
    const platform::Executor connectionExecutor_;
};

// --- Templates --------------------------------------------------------------------------------------------------

template <typename T>
T XPCExtensionService::jsonReply(std::optional<platform::xpc::Data> data, std::optional<platform::NSErrorValue> error) {
    if (error) {
        throw std::move(*error);
    }
    if (!data) {
        if constexpr (IsOptional<T>::value) {
            return std::nullopt;
        } else {
            throw NoDataError();
        }
    }
    if constexpr (IsOptional<T>::value) {
        return decodeJSON<typename T::value_type>(data->span());
    } else {
        return decodeJSON<T>(data->span());
    }
}

template <ExtensionServiceRequestType R>
boost::asio::awaitable<typename R::ResponseBody> XPCExtensionService::send(R requestBody) {
    using Response = typename R::ResponseBody;
    auto body = [request = std::move(requestBody)](const platform::xpc::Proxy& proxy,
                                                   AutoFinishContinuation<Response> continuation) {
        std::string json;
        std::exception_ptr failure;
        try {
            json = encodeJSON(request);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            continuation.finishThrowing(std::move(failure));
            return;
        }
        proxy.call<XPCServiceProtocol::Send>(
            {std::string(R::endpoint), platform::xpc::Data(std::move(json))},
            [continuation](std::optional<platform::xpc::Data> data, std::optional<platform::NSErrorValue> error) {
                finishWith(continuation, jsonReply<Response>, std::move(data), std::move(error));
            });
    };
    ConnectingRoute route{shared_from_this()};
    co_return co_await withRemoteProxy<Response>(std::move(route), std::move(body));
}

} // namespace xpcshared
