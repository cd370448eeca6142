#pragma once
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace platform {

class Suspension;

namespace detail {

// The part of FirstEvent that does not depend on the value type: deciding which event came first and waking the
// reader. Shared by the reader and the producers; every member may be called from any thread.
class FirstEventCore {
public:
    enum class Kind : unsigned char { value, error, ended };

    FirstEventCore();
    ~FirstEventCore();

    // True for exactly one caller: the one whose event is the first. It must then call publish().
    bool claim() noexcept { return !claimed_.exchange(true, std::memory_order_acq_rel); }
    void publish(Kind kind, std::exception_ptr error = nullptr);
    bool endIfUndecided();

    // Waits for the first event. A cancelled task (before or during the wait) gets `ended`, value or not.
    boost::asio::awaitable<Kind> wait();
    // Hands the error over to the reader: the channel keeps no reference, so the exception is freed on the reader's
    // thread, never on whichever producer lets go of the channel last.
    std::exception_ptr takeError() noexcept { return std::move(error_); }

private:
    std::atomic<bool> claimed_{false};
    std::shared_ptr<Suspension> suspension_;
    // Written by the claimer before it resumes the reader, read by the reader after it was resumed.
    Kind kind_ = Kind::ended;
    std::exception_ptr error_;
};

} // namespace detail

// A thread-safe one-shot channel: the first of a value, an error or an end that any producer delivers decides it,
// and everything after is ignored. One reader awaits wait(); producers hold copyable Producer handles, usable from
// any thread, and the channel ends when the last of them is destroyed without delivering. The reader continues on its
// own executor. Made with make(), which returns the reader and the first producer handle.
template <typename T> class FirstEvent {
    struct State : detail::FirstEventCore {
        std::optional<T> value;
        bool read = false; // touched by the one reader only
    };

    // Ends the channel once no producer handle is left.
    struct ProducerLink {
        std::shared_ptr<State> state;
        ProducerLink(std::shared_ptr<State> s) : state(std::move(s)) {}
        ProducerLink(const ProducerLink&) = delete;
        ProducerLink& operator=(const ProducerLink&) = delete;
        ~ProducerLink() { state->endIfUndecided(); }
    };

public:
    class Producer {
    public:
        // Each returns true when its event was the first.
        bool deliver(T value) const {
            auto& state = *link_->state;
            if (!state.claim()) {
                return false;
            }
            state.value.emplace(std::move(value));
            state.publish(Kind::value);
            return true;
        }
        bool fail(std::exception_ptr error) const {
            auto& state = *link_->state;
            if (!state.claim()) {
                return false;
            }
            state.publish(Kind::error, std::move(error));
            return true;
        }
        bool finish() const { return link_->state->endIfUndecided(); }

    private:
        friend class FirstEvent;
        explicit Producer(std::shared_ptr<State> state) : link_(std::make_shared<ProducerLink>(std::move(state))) {}
        std::shared_ptr<ProducerLink> link_;
    };

    static std::pair<FirstEvent, Producer> make() {
        auto state = std::make_shared<State>();
        Producer producer(state);
        return {FirstEvent(std::move(state)), std::move(producer)};
    }

    FirstEvent(FirstEvent&&) noexcept = default;
    FirstEvent& operator=(FirstEvent&&) noexcept = default;

    // Waits for the first event: its value, its error rethrown, or std::nullopt for an end, for a cancelled task
    // and for every wait after the first.
    boost::asio::awaitable<std::optional<T>> wait() {
        auto state = state_;
        if (std::exchange(state->read, true)) {
            co_return std::nullopt;
        }
        const auto kind = co_await state->wait();
        if (kind == Kind::error) {
            std::rethrow_exception(state->takeError());
        }
        if (kind == Kind::value) {
            co_return std::move(state->value);
        }
        co_return std::nullopt;
    }

private:
    using Kind = detail::FirstEventCore::Kind;
    explicit FirstEvent(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

} // namespace platform
