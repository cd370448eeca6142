/*
 * Counts each request, awaits the real Parlex, then either parks the answer on a FirstEvent or,
 * once the answered count reaches releaseAt_, releases every parked answer.
 */
#include "ObservedParlex.hpp"

#include <utility>

namespace xpcshared::endtoend {

ObservedParlex::ObservedParlex(const logger::Logger& logger, std::string bundleIdentifierBase)
    : XPCParlex(logger, std::move(bundleIdentifierBase)) {}

boost::asio::awaitable<std::optional<platform::xpc::Endpoint>> ObservedParlex::launchExtensionServiceIfNeeded() {
    {
        const std::lock_guard lock(mutex_);
        // Counted before the await, so requests() includes calls still waiting on Parlex.
        ++requests_;
    }
    std::optional<platform::xpc::Endpoint> endpoint = co_await XPCParlex::launchExtensionServiceIfNeeded();
    std::optional<platform::FirstEvent<bool>> release;
    {
        const std::lock_guard lock(mutex_);
        ++answered_;
        // With answered_ at 2, holdNextAnswers(3) sets releaseAt_ to 5: answers 3 and 4 wait, and
        // the fifth releases them and returns at once.
        if (answered_ < releaseAt_) {
            auto [event, producer] = platform::FirstEvent<bool>::make();
            held_.push_back(std::move(producer));
            release.emplace(std::move(event));
        } else {
            for (const auto& producer : std::exchange(held_, {})) {
                producer.deliver(true);
            }
        }
    }
    if (release) {
        // Only the wait matters; the delivered value is ignored.
        const std::optional<bool> released = co_await release->wait();
        (void)released;
    }
    co_return endpoint;
}

int ObservedParlex::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

void ObservedParlex::holdNextAnswers(int count) {
    const std::lock_guard lock(mutex_);
    releaseAt_ = answered_ + count;
}

} // namespace xpcshared::endtoend
