#pragma once
// Typed requests of the extension service's generic channel (sendWithEndpoint:requestBody:reply:): a request is a
// JSON record that names its routing endpoint and the type of its answer. A request type R satisfies
// ExtensionServiceRequestType and derives from ExtensionServiceRequest<R>, which gives it the server-side dispatch
// R::handle(endpoint, requestBody, reply, handler).
#include "Platform/Foundation/Json.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Platform/Runtime/Task.hpp"
#include "Platform/XPC/Data.hpp"
#include "XPCShared/JSONCoding.hpp"
#include "XPCShared/XPCRequestHandlerHitError.hpp"

#include <boost/asio/awaitable.hpp>

#include <concepts>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace xpcshared {

template <class R>
concept ExtensionServiceRequestType = JSONCodable<R> && JSONCodable<typename R::ResponseBody> && requires {
    { R::endpoint } -> std::convertible_to<std::string_view>;
};

// The dispatch half of a typed request, shared by every request type R through derivation. Stateless: handle() is
// called on the server's thread (an XPC connection's strand) and runs the handler in a task of its own on the global
// pool, so the reply must be callable from any thread, as an XPC reply block is.
template <class R> struct ExtensionServiceRequest {
    // Tries this request type on an incoming request. An endpoint other than R::endpoint (compared exactly) returns
    // at once and never calls `reply`. A matching one always throws XPCRequestHandlerHitError, after either
    //  - calling reply(nullopt, the decoder's error) at once, when the body is not an R in JSON, or
    //  - starting a task, not awaited, that awaits handler(request) and calls reply(the answer as JSON, nullptr),
    //    or reply(nullopt, error) when the handler throws or the answer cannot be written.
    // So `reply` runs exactly once for a match, perhaps before handle() has returned. `reply` is any callable
    // taking (std::optional<platform::xpc::Data>, std::exception_ptr), move-only ones included; `handler` takes an R
    // and returns boost::asio::awaitable<R::ResponseBody>.
    template <class Reply, class Handler>
    static void handle(std::string_view endpoint, const platform::xpc::Data& requestBody, Reply reply,
                       Handler handler) {
        static_assert(ExtensionServiceRequestType<R>);
        using Response = typename R::ResponseBody;
        static_assert(std::is_same_v<std::invoke_result_t<Handler&, R>, boost::asio::awaitable<Response>>,
                      "the handler takes the request and returns an awaitable of its response");
        if (endpoint != std::string_view(R::endpoint)) {
            return;
        }
        std::optional<R> request;
        try {
            request.emplace(decodeJSON<R>(requestBody.span()));
        } catch (...) {
            reply(std::nullopt, std::current_exception());
            throw XPCRequestHandlerHitError();
        }
        platform::Task::detached(platform::globalExecutor(),
                                 [request = std::move(*request), reply = std::move(reply),
                                  handler = std::move(handler)]() mutable -> boost::asio::awaitable<void> {
                                     std::optional<Response> response;
                                     std::exception_ptr failure;
                                     try {
                                         response.emplace(co_await handler(std::move(request)));
                                     } catch (...) {
                                         failure = std::current_exception();
                                     }
                                     if (failure) {
                                         reply(std::nullopt, std::move(failure));
                                         co_return;
                                     }
                                     std::optional<platform::xpc::Data> data;
                                     try {
                                         data.emplace(encodeJSON(*response));
                                     } catch (...) {
                                         failure = std::current_exception();
                                     }
                                     if (failure) {
                                         reply(std::nullopt, std::move(failure));
                                     } else {
                                         reply(std::move(data), nullptr);
                                     }
                                 });
        throw XPCRequestHandlerHitError();
    }
};

} // namespace xpcshared
