#include "Platform/Runtime/InlineResumption.hpp"

#include "Platform/Runtime/Executor.hpp"

#include <boost/asio/post.hpp>

#include <utility>

namespace platform {

namespace {

thread_local bool scopeOpen = false;
thread_local InlineResumption::StandIn* standIn = nullptr;

} // namespace

InlineResumption::InlineResumption() noexcept : previous_(std::exchange(scopeOpen, true)) {}

InlineResumption::~InlineResumption() {
    scopeOpen = previous_;
}

bool InlineResumption::open() noexcept {
    return scopeOpen;
}

InlineResumption::Closed::Closed() noexcept : previous_(std::exchange(scopeOpen, false)) {}

InlineResumption::Closed::~Closed() {
    scopeOpen = previous_;
}

InlineResumption::StandIn::StandIn() noexcept : previous_(std::exchange(standIn, this)) {}

InlineResumption::StandIn::~StandIn() {
    standIn = previous_;
    // Posted plainly, not as continuations: they must not come back to a scope of this thread.
    for (auto& work : kept_) {
        boost::asio::post(globalPool(), [work = std::move(work)] { work->run(); });
    }
}

void InlineResumption::StandIn::runDeferred() {
    while (!kept_.empty() && ran_ < budget) {
        const std::unique_ptr<Deferred> work = std::move(kept_.front());
        kept_.pop_front();
        ++ran_;
        work->run();
    }
}

bool InlineResumption::StandIn::active() noexcept {
    return standIn != nullptr;
}

void InlineResumption::StandIn::keep(std::unique_ptr<Deferred> work) {
    standIn->kept_.push_back(std::move(work));
}

} // namespace platform
