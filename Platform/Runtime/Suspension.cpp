#include "Platform/Runtime/Suspension.hpp"

#include "Platform/Runtime/InlineResumption.hpp"
#include "Platform/Runtime/PoolExecutor.hpp"
#include "Platform/Runtime/TaskExecutor.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/require.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace platform {

// The suspended coroutine's completion handler, kept type-erased so that the header names no Asio internals.
struct Suspension::Parked {
    virtual ~Parked() = default;
    virtual void resumeOnOwnExecutor(Outcome outcome) = 0;
};

namespace {

// Whether a coroutine of this executor may continue on whatever thread resumes it: only on the global pool itself,
// whose threads are all alike; a strand or the main queue keeps its own order and thread.
bool runsOnGlobalPool(const Executor& executor) noexcept {
    const Executor inner = TaskExecutor::unwrap(executor);
    const auto* pool = inner.target<PoolExecutor<boost::asio::thread_pool::executor_type>>();
    return pool != nullptr && &pool->inner().context() == &globalPool();
}

template <typename Handler> struct ParkedHandler final : Suspension::Parked {
    explicit ParkedHandler(Handler h) : handler(std::move(h)) {}
    // Posted as a continuation of whatever resumes: a resumer on a thread of the coroutine's own pool (a reply read
    // there, a task that cancels another) is about to finish its handler, so that same thread runs the coroutine
    // next instead of waking another one for it; so does a thread standing in for a pool thread (see
    // InlineResumption::StandIn). From any other thread it is a plain post.
    void resumeOnOwnExecutor(Suspension::Outcome outcome) override {
        const auto executor = boost::asio::get_associated_executor(handler);
        if (InlineResumption::open() && runsOnGlobalPool(executor)) {
            InlineResumption::StandIn standIn;
            std::move(handler)(outcome);
            standIn.runDeferred();
            return;
        }
        boost::asio::prefer(boost::asio::require(executor, boost::asio::execution::blocking.never),
                            boost::asio::execution::relationship.continuation)
            .execute([handler = std::move(handler), outcome]() mutable { std::move(handler)(outcome); });
    }
    Handler handler;
};

} // namespace

std::shared_ptr<Suspension> Suspension::make() {
    return std::shared_ptr<Suspension>(new Suspension());
}

Suspension::~Suspension() = default;

bool Suspension::resume() {
    return decide(Outcome::resumed);
}

bool Suspension::decide(Outcome outcome) {
    std::unique_ptr<Parked> parked;
    {
        std::lock_guard lock(mutex_);
        if (outcome_) {
            return false;
        }
        outcome_ = outcome;
        parked = std::move(parked_);
    }
    if (parked) {
        parked->resumeOnOwnExecutor(outcome);
    }
    return true;
}

void Suspension::park(std::unique_ptr<Parked> parked) {
    Outcome outcome;
    {
        std::lock_guard lock(mutex_);
        if (!outcome_) {
            parked_ = std::move(parked);
            return;
        }
        outcome = *outcome_;
    }
    // Decided between the check in wait() and here: the handler must still not run inside its own initiation.
    InlineResumption::Closed closed;
    parked->resumeOnOwnExecutor(outcome);
}

boost::asio::awaitable<Suspension::Outcome> Suspension::wait() {
    auto self = shared_from_this();
    const auto executor = co_await boost::asio::this_coro::executor;
    TaskState::Registration registration;
    if (auto task = TaskExecutor::sharedStateOf(executor)) {
        registration = TaskState::onCancel(task, [weak = weak_from_this()] {
            if (auto suspension = weak.lock()) {
                suspension->decide(Outcome::cancelled);
            }
        });
    }
    {
        std::lock_guard lock(mutex_);
        if (outcome_) {
            co_return *outcome_;
        }
    }
    co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(Outcome)>(
        [this](auto handler) { park(std::make_unique<ParkedHandler<decltype(handler)>>(std::move(handler))); },
        boost::asio::use_awaitable);
}

} // namespace platform
