#include "Parlex/Sources/EventHandler.hpp"

#include "Parlex/Sources/CallSites.hpp"
#include "Platform/Runtime/Actor.hpp"
#include "Platform/Runtime/Dispatch.hpp"
#include "Platform/Runtime/Task.hpp"

namespace parlex {

namespace {

constexpr std::string_view sourceFile = "ServiceDelegate";

} // namespace

std::shared_ptr<EventHandler> EventHandler::make(std::string_view bundleIdentifierBase,
                                                 const platform::URL& mainBundleURL,
                                                 platform::xpc::Listener serviceListener, Surroundings surroundings) {
    auto handler = std::make_shared<EventHandler>(Private{}, bundleIdentifierBase, mainBundleURL,
                                                  std::move(serviceListener), std::move(surroundings));
    // The first timer starts from a task of its own, so it runs whether or not the call that made the handler
    // restarts it too; whichever comes second moves the deadline of the one timer.
    platform::Task::detached(handler->surroundings_.executor, [handler]() -> boost::asio::awaitable<void> {
        // A named operation, not a temporary: g++ 12 destroys a temporary argument of a coroutine called inside a
        // co_await twice, which here would release the handler once too often.
        auto restart = [handler] { handler->rescheduleExitTask(); };
        co_await platform::onActor(handler->strand_, std::move(restart));
    });
    return handler;
}

EventHandler::EventHandler(Private, std::string_view bundleIdentifierBase, const platform::URL& mainBundleURL,
                           platform::xpc::Listener serviceListener, Surroundings surroundings)
    : surroundings_(std::move(surroundings)), serviceListener_(std::move(serviceListener)),
      strand_(platform::makeStrand(surroundings_.executor)),
      launcher_(ExtensionServiceLauncher::make(bundleIdentifierBase, mainBundleURL, surroundings_, strand_)),
      exitTimer_(IdleExitTimer::make(
          surroundings_.environment.clock, surroundings_.idleExitPeriod, surroundings_.executor,
          [surroundings = surroundings_, listener = serviceListener_] {
              surroundings.logger.info("Exiting service.", callSite(sourceFile, "rescheduleExitTask()"));
              listener.invalidate();
              surroundings.environment.terminator.terminate(0);
          })) {}

EventHandler::~EventHandler() {
    exitTimer_->stop();
}

boost::asio::awaitable<void> EventHandler::launchExtensionServiceIfNeeded(EndpointReply reply) {
    return platform::onActor(strand_, [self = shared_from_this(), reply = std::move(reply)]() mutable {
        return self->answerRequest(std::move(reply));
    });
}

boost::asio::awaitable<void> EventHandler::quit(Reply reply) {
    return platform::onActor(
        strand_, [self = shared_from_this(), reply = std::move(reply)]() mutable { self->exitProcess(reply); });
}

boost::asio::awaitable<void> EventHandler::updateServiceEndpoint(platform::xpc::Endpoint endpoint, Reply reply) {
    return platform::onActor(strand_,
                             [self = shared_from_this(), endpoint = std::move(endpoint),
                              reply = std::move(reply)]() mutable { self->storeEndpoint(std::move(endpoint), reply); });
}

boost::asio::awaitable<std::optional<platform::xpc::Endpoint>> EventHandler::endpoint() {
    return platform::onActor(strand_, [self = shared_from_this()] { return self->endpoint_; });
}

boost::asio::awaitable<void> EventHandler::answerRequest(EndpointReply reply) {
    rescheduleExitTask();
    // Other calls may run on the strand while the launcher answers: an endpoint registered meanwhile is what the
    // valid case hands out, and what the other case forgets. (The answer is taken into a variable first: g++ 12
    // resumes a co_await written inside an if condition on a corrupt frame.)
    const bool valid = co_await launcher_->isApplicationValid();
    if (valid) {
        surroundings_.logger.info("Service app is still valid",
                                  callSite(sourceFile, "launchExtensionServiceIfNeeded(withReply:)"));
        reply(endpoint_);
        co_return;
    }
    endpoint_.reset();
    co_await launcher_->launch();
    reply(std::nullopt);
}

void EventHandler::exitProcess(const Reply& /*reply*/) {
    surroundings_.logger.info("Exiting service.", callSite(sourceFile, "quit(withReply:)"));
    serviceListener_.invalidate();
    // The reply stays unanswered: the caller learns of the exit from its connection going away.
    surroundings_.environment.terminator.terminate(0);
}

void EventHandler::storeEndpoint(platform::xpc::Endpoint endpoint, const Reply& reply) {
    rescheduleExitTask();
    endpoint_ = std::move(endpoint);
    reply();
}

void EventHandler::rescheduleExitTask() {
    // Parlex ends itself one idle period after the last request for the endpoint or registration of one.
    exitTimer_->restart();
}

} // namespace parlex
