#pragma once
#include "Platform/Runtime/Error.hpp"
#include "Platform/XPC/FrameReader.hpp"
#include "Platform/XPC/OutgoingFrame.hpp"
#include "Platform/XPC/Value.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::xpc {

// One decoded message.
struct Message {
    enum class Type : std::uint8_t { call, reply, fail };
    Type type = Type::call;
    std::int64_t id = 0;
    std::string selector;                        // calls
    Arguments arguments;                         // calls and replies
    std::optional<platform::NSErrorValue> error; // failures
};

// The message forms of the wire, as CBOR maps inside frames:
//   call   {"t":"call","id":N,"sel":"quitWithReply:","args":[…]}
//   reply  {"t":"reply","id":N,"args":[…]}
//   fail   {"t":"fail","id":N,"error":{"domain":…,"code":…,"description":…}}   (the layer's own failure of call N)
// Values: null (absent), false/true, integer (int64), text, byte string (data), {"endpoint":k} (the k-th descriptor
// of the frame) and {"error":{"domain":…,"code":…,"description":…}}. A frame's descriptors travel (SCM_RIGHTS) with
// its first byte, in a write that carries no bytes of another frame. Decoding reads byte strings in place and
// accepts unknown keys (ignored) in any order; anything else that does not fit throws XPCError (invalidMessage).
// Stateless.
class MessageCodec {
public:
    static OutgoingFrame call(std::int64_t id, std::string_view selector, const Arguments& arguments);
    static OutgoingFrame reply(std::int64_t id, const Arguments& arguments);
    static OutgoingFrame fail(std::int64_t id, const platform::NSErrorValue& error);

    // Takes the frame's descriptors into the endpoints it decodes; a descriptor that no value refers to, a reference
    // to one that is not there, or a descriptor that is not an endpoint socket makes the frame malformed.
    static Message decode(IncomingFrame& frame);
};

} // namespace platform::xpc
