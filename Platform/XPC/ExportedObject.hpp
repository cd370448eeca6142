#pragma once
#include "Platform/XPC/ReplyToken.hpp"
#include "Platform/XPC/Value.hpp"

#include <string_view>

namespace platform::xpc {

// The object a connection exports: it receives each incoming call of the exported interface, already checked
// against that interface, on the connection's strand, in the order the calls were sent. It answers through the reply
// token, at once or later from any thread; a token dropped unanswered answers the caller with
// NSXPCConnectionReplyInvalid. The connection owns its exported object until it is invalidated.
class ExportedObject {
public:
    virtual ~ExportedObject() = default;
    // Must not block: the connection's strand (and, on the default executor, every other connection) waits for it.
    virtual void handle(std::string_view selector, Arguments arguments, ReplyToken reply) = 0;
};

} // namespace platform::xpc
