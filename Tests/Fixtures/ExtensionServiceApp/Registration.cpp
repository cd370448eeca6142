/*
 * Registers the endpoint with parlex_ from one detached coroutine on the global executor. Whenever
 * updateServiceEndpoint throws XPCParlexError, it retries after retryPeriod_. running_ folds
 * concurrent start() calls into the loop already running. It is cleared only after success, so a
 * later start() registers again.
 */
#include "Registration.hpp"

#include "Platform/Runtime/Executor.hpp"
#include "Platform/Runtime/Sleep.hpp"
#include "Platform/Runtime/Task.hpp"
#include "XPCShared/XPCParlexError.hpp"

namespace extensionservice {

Registration::Registration(xpcshared::XPCParlex& parlex, platform::xpc::Endpoint endpoint, const logger::Logger& logger,
                           platform::Clock::Duration retryPeriod)
    : parlex_(parlex), endpoint_(std::move(endpoint)), logger_(logger), retryPeriod_(retryPeriod) {}

void Registration::start() {
    // exchange returns the old value, so only the call that turns false into true starts a loop.
    if (running_.exchange(true)) {
        return;
    }
    platform::Task::detached(platform::globalExecutor(), [this]() -> boost::asio::awaitable<void> {
        for (bool reported = false;;) {
            try {
                co_await parlex_.updateServiceEndpoint(endpoint_);
                break;
            } catch (const xpcshared::XPCParlexError& error) {
                // Only the first failure of a loop is logged, so a long wait does not fill the
                // log.
                if (!reported) {
                    logger_.info("Parlex not reachable yet, retrying: " + error.localizedDescription());
                    reported = true;
                }
            }
            co_await platform::sleep(retryPeriod_);
        }
        running_.store(false);
        logger_.info("Registered the service endpoint with Parlex.");
    });
}

} // namespace extensionservice
