#pragma once
#include "Parlex/Sources/ExtensionServiceLauncher.hpp"
#include "Parlex/Sources/IdleExitTimer.hpp"
#include "Parlex/Sources/Surroundings.hpp"
#include "Platform/Foundation/URL.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Platform/XPC/Endpoint.hpp"
#include "Platform/XPC/Listener.hpp"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace parlex {

// All the state that Parlex's calls touch: the listener endpoint the extension service registered, the launcher of
// that application, and the idle-exit timer. It answers requests for the endpoint (asking the launcher first whether
// the application still runs, and starting it when not), stores registered endpoints, and ends the process on
// request or when no request came for the idle-exit period.
//
// An actor: its fields live on its strand (over the surroundings' executor), and each public operation hops onto it
// (the caller continues on its own executor). Its launcher is an actor on the same strand, so a request asks the
// launcher without leaving the strand (each hop is another turn of the executor's queue before the reply). The
// idle-exit timer is an object of its own whose exit runs on that executor, bound to no actor, and touches none of
// these fields; a restart moves its deadline forward. Made once per process, at the first call (SharedEventHandler),
// and kept until the process ends; tests make their own.
class EventHandler : public std::enable_shared_from_this<EventHandler> {
    struct Private {};

public:
    // The reply blocks of the calls: one with the endpoint (or none), one with nothing.
    using EndpointReply = std::function<void(std::optional<platform::xpc::Endpoint>)>;
    using Reply = std::function<void()>;

    // Makes the handler with a new launcher, and starts the task that sets its first idle-exit timer.
    // `serviceListener` is invalidated before each exit.
    static std::shared_ptr<EventHandler> make(std::string_view bundleIdentifierBase, const platform::URL& mainBundleURL,
                                              platform::xpc::Listener serviceListener, Surroundings surroundings);
    EventHandler(Private, std::string_view bundleIdentifierBase, const platform::URL& mainBundleURL,
                 platform::xpc::Listener serviceListener, Surroundings surroundings);
    EventHandler(const EventHandler&) = delete;
    EventHandler& operator=(const EventHandler&) = delete;
    // Only tests let a handler go; its timer goes with it.
    ~EventHandler();

    // Restarts the idle-exit timer and replies once: with the stored endpoint (possibly none) while the launcher's
    // application is valid; otherwise it forgets the endpoint, has the launcher launch, and replies with none.
    boost::asio::awaitable<void> launchExtensionServiceIfNeeded(EndpointReply reply);
    // Logs "Exiting service.", invalidates the listener and ends the process; the reply is never called.
    boost::asio::awaitable<void> quit(Reply reply);
    // Restarts the idle-exit timer, stores the endpoint and then replies.
    boost::asio::awaitable<void> updateServiceEndpoint(platform::xpc::Endpoint endpoint, Reply reply);

    // The stored endpoint, for whoever inspects the handler.
    boost::asio::awaitable<std::optional<platform::xpc::Endpoint>> endpoint();
    // Never replaced; any thread may read it.
    const std::shared_ptr<ExtensionServiceLauncher>& launcher() const noexcept { return launcher_; }

private:
    // On the strand.
    boost::asio::awaitable<void> answerRequest(EndpointReply reply);
    void exitProcess(const Reply& reply);
    void storeEndpoint(platform::xpc::Endpoint endpoint, const Reply& reply);
    void rescheduleExitTask();

    const Surroundings surroundings_;
    const platform::xpc::Listener serviceListener_;
    platform::Strand strand_;
    const std::shared_ptr<ExtensionServiceLauncher> launcher_;
    // Started by the creation's task; restarted by every request and registration.
    const std::shared_ptr<IdleExitTimer> exitTimer_;

    // On the strand.
    std::optional<platform::xpc::Endpoint> endpoint_;
};

} // namespace parlex
