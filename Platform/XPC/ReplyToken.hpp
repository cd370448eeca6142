#pragma once
#include "Platform/XPC/Interface.hpp"
#include "Platform/XPC/Value.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace platform::xpc {

class ConnectionCore;

// The reply block of one incoming call. Moving it carries the obligation to answer; it answers once, with values of
// the method's reply kinds, from any thread. Destroyed without having answered, it tells the caller so
// (NSXPCConnectionReplyInvalid), so no caller ever waits for a reply that will not come. Owned by whoever holds it.
class ReplyToken {
public:
    ReplyToken(ReplyToken&& other) noexcept;
    ReplyToken& operator=(ReplyToken&& other) noexcept;
    ReplyToken(const ReplyToken&) = delete;
    ReplyToken& operator=(const ReplyToken&) = delete;
    ~ReplyToken();

    // Sends the reply (dropped silently when the connection is gone). Throws XPCError (invalidMessage), and stays
    // unanswered, when the values do not match the method's reply kinds or the token has answered already.
    void reply(const Arguments& arguments);
    bool isPending() const noexcept { return method_ != nullptr; }

private:
    friend class ConnectionCore;
    ReplyToken(std::weak_ptr<ConnectionCore> connection, std::int64_t id, std::uint64_t generation, Interface interface,
               const Method* method) noexcept;
    void drop() noexcept;

    std::weak_ptr<ConnectionCore> connection_;
    std::int64_t id_ = 0;
    std::uint64_t generation_ = 0;
    std::optional<Interface> interface_; // keeps method_ alive
    const Method* method_ = nullptr;     // null once answered
};

} // namespace platform::xpc
