#pragma once
#include "Platform/Runtime/InlineResumption.hpp"

#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>

#include <type_traits>
#include <utility>

namespace platform {

// The global pool's executor as every task and actor sees it: the pool's own executor (`Inner`, one of its variants
// with other properties required), which also honours a thread that stands in for a pool thread (see
// InlineResumption::StandIn). On such a thread, work that may run at once (an idle actor over the pool being entered)
// runs there at once, and continuations are kept for the thread to run once its coroutine has suspended, as a pool
// thread keeps them in its private queue; everything else, and everything from any other thread, goes to the pool
// unchanged. Copies are cheap and usable from any thread.
template <typename Inner> class PoolExecutor {
public:
    explicit PoolExecutor(Inner inner) noexcept : inner_(std::move(inner)) {}

    const Inner& inner() const noexcept { return inner_; }

    template <typename Property>
    requires boost::asio::can_query<const Inner&, Property>::value decltype(auto) query(const Property& property) const
        noexcept(boost::asio::is_nothrow_query<const Inner&, Property>::value) {
        return boost::asio::query(inner_, property);
    }

    template <typename Property>
    requires boost::asio::can_require<const Inner&, Property>::value auto require(const Property& property) const {
        return wrap(boost::asio::require(inner_, property));
    }

    template <typename Property>
    requires boost::asio::can_prefer<const Inner&, Property>::value auto prefer(const Property& property) const {
        return wrap(boost::asio::prefer(inner_, property));
    }

    template <typename Function> void execute(Function&& function) const {
        if (InlineResumption::StandIn::active() && !inner_.running_in_this_thread()) {
            if (boost::asio::query(inner_, boost::asio::execution::blocking) !=
                boost::asio::execution::blocking.never) {
                std::decay_t<Function> work(std::forward<Function>(function));
                std::move(work)();
                return;
            }
            if (boost::asio::query(inner_, boost::asio::execution::relationship) ==
                boost::asio::execution::relationship.continuation) {
                InlineResumption::StandIn::defer(std::forward<Function>(function));
                return;
            }
        }
        inner_.execute(std::forward<Function>(function));
    }

    friend bool operator==(const PoolExecutor& a, const PoolExecutor& b) noexcept { return a.inner_ == b.inner_; }
    friend bool operator!=(const PoolExecutor& a, const PoolExecutor& b) noexcept { return !(a == b); }

private:
    template <typename Other> static PoolExecutor<Other> wrap(Other other) noexcept {
        return PoolExecutor<Other>(std::move(other));
    }

    Inner inner_;
};

} // namespace platform
