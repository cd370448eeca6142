#pragma once
#include "Platform/XPC/ReplyToken.hpp"
#include "Platform/XPC/WireType.hpp"

#include <memory>
#include <tuple>
#include <utility>

namespace platform::xpc {

namespace detail {
template <typename Tuple> class TypedReply;
template <typename... R> class TypedReply<std::tuple<R...>> {
public:
    explicit TypedReply(ReplyToken token) : token_(std::make_shared<ReplyToken>(std::move(token))) {}

    // Answers the call (once: later answers are ignored). Silent when the values cannot be sent: their types fix
    // their kinds, so that would be a fault of ours, and the token then stays unanswered and tells the caller so
    // when it goes.
    void operator()(R... values) const noexcept {
        try {
            token_->reply(WireTuple<std::tuple<R...>>::encode(std::tuple<R...>(std::move(values)...)));
        } catch (...) {
        }
    }

private:
    std::shared_ptr<ReplyToken> token_;
};
} // namespace detail

// The typed reply block of one incoming call of method M: called with the values M's reply block takes. Copies
// share the one reply token (so it can be handed to std::function reply types and kept by several owners); the last
// copy to go answers an unanswered call with NSXPCConnectionReplyInvalid. Any thread may call it.
template <typename M> class ReplyBlock : public detail::TypedReply<typename M::Reply> {
public:
    explicit ReplyBlock(ReplyToken token) : detail::TypedReply<typename M::Reply>(std::move(token)) {}
};

} // namespace platform::xpc
