/*
 * A pending token has a non-null method_. reply checks the values, clears method_ and then sends
 * the reply. Destroying a pending token, or move-assigning over one, sends a
 * NSXPCConnectionReplyInvalid failure through drop. The connection is held weakly, so once it is
 * gone neither path sends anything.
 */
#include "Platform/XPC/ReplyToken.hpp"

#include "Platform/XPC/ConnectionCore.hpp"
#include "Platform/XPC/XPCError.hpp"

#include <utility>

namespace platform::xpc {

ReplyToken::ReplyToken(std::weak_ptr<ConnectionCore> connection, std::int64_t id, std::uint64_t generation,
                       Interface interface, const Method* method) noexcept
    : connection_(std::move(connection)), id_(id), generation_(generation), interface_(std::move(interface)),
      method_(method) {}

// Nulling the source's method_ means the moved-from token's destructor sends nothing, so only one
// token answers.
ReplyToken::ReplyToken(ReplyToken&& other) noexcept
    : connection_(std::move(other.connection_)), id_(other.id_), generation_(other.generation_),
      interface_(std::move(other.interface_)), method_(std::exchange(other.method_, nullptr)) {}

ReplyToken& ReplyToken::operator=(ReplyToken&& other) noexcept {
    if (this != &other) {
        // The call this token still held is answered with a failure instead of being lost.
        drop();
        connection_ = std::move(other.connection_);
        id_ = other.id_;
        generation_ = other.generation_;
        interface_ = std::move(other.interface_);
        method_ = std::exchange(other.method_, nullptr);
    }
    return *this;
}

ReplyToken::~ReplyToken() {
    drop();
}

void ReplyToken::reply(const Arguments& arguments) {
    // Both checks run before method_ is cleared, so a rejected reply leaves the token pending; it
    // later fails the call when destroyed.
    if (method_ == nullptr) {
        throw XPCError(XPCError::Code::invalidMessage, "This call has been answered already");
    }
    if (!Interface::matches(method_->reply, arguments)) {
        throw XPCError(XPCError::Code::invalidMessage,
                       "The reply to " + method_->selector + " does not match its reply kinds");
    }
    // Cleared before sending, so even if sendReply throws, drop will not answer this call a second
    // time.
    method_ = nullptr;
    if (auto connection = connection_.lock()) {
        connection->sendReply(id_, generation_, arguments);
    }
}

void ReplyToken::drop() noexcept {
    if (method_ == nullptr) {
        return;
    }
    method_ = nullptr;
    try {
        if (auto connection = connection_.lock()) {
            connection->sendFailure(id_, generation_, NSXPCConnectionReplyInvalid);
        }
    } catch (...) {
        // Out of memory while encoding the failure: the caller learns of it when the connection goes.
    }
}

} // namespace platform::xpc
