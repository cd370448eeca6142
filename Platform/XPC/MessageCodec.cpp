/*
 * Encodes calls, replies and failures as CBOR maps into OutgoingFrames, and decodes an
 * IncomingFrame back into a Message. Each public encoder writes "t" and "id" through encodeStart
 * and then its own fields. encodeArguments moves large byte strings out as splices and endpoints
 * into the frame's endpoint list, referring to each by its index. finish is called last, since it
 * measures everything written. Decoding uses one Decoder per frame: it walks the map with a
 * CborReader, lets each known key appear once, checks the fields each type requires, and turns
 * referenced descriptors into endpoints.
 */
#include "Platform/XPC/MessageCodec.hpp"

#include "Platform/XPC/CborReader.hpp"
#include "Platform/XPC/CborWriter.hpp"
#include "Platform/XPC/SocketCalls.hpp"
#include "Platform/XPC/XPCError.hpp"

#include <algorithm>
#include <cstring>

namespace platform::xpc {

namespace {

// Always three entries; the decoder's error() takes the keys in any order and rejects the error if
// one is missing or repeated.
void encodeError(CborWriter& writer, const platform::NSErrorValue& error) {
    writer.map(3);
    writer.text("domain");
    writer.text(error.domain());
    writer.text("code");
    writer.integer(error.code());
    writer.text("description");
    writer.text(error.localizedDescription());
}

// Its writer appends to the same byte vector as the caller's writer, so the array lands right
// after the "args" key the caller wrote.
void encodeArguments(OutgoingFrame& frame, const Arguments& arguments) {
    CborWriter writer(frame.bytes());
    writer.array(arguments.size());
    for (const Value& value : arguments) {
        switch (value.kind()) {
        case Kind::absent:
            writer.null();
            break;
        case Kind::boolean:
            writer.boolean(value.boolean());
            break;
        case Kind::integer:
            writer.integer(value.integer());
            break;
        case Kind::text:
            writer.text(value.text());
            break;
        case Kind::data: {
            const Data& data = value.data();
            // At 16 KiB or more, only the byte-string head (major type 2 with the length) is
            // written, and the payload is spliced in at the current end of the bytes. A 20000-byte
            // value adds a few head bytes here and 20000 bytes from the splice; a 100-byte value
            // is copied inline.
            if (data.size() >= OutgoingFrame::spliceThreshold) {
                writer.head(2, data.size());
                frame.splice(data);
            } else {
                writer.bytes(data.bytes(), data.size());
            }
            break;
        }
        case Kind::endpoint:
            writer.map(1);
            writer.text("endpoint");
            // The reference is the endpoint's index before it is added: the first endpoint gets 0
            // and the second 1. The decoder reads it as the k-th descriptor of the frame. An
            // endpoint passed twice is added twice and gets two indexes.
            writer.integer(static_cast<std::int64_t>(frame.endpoints().size()));
            frame.addEndpoint(value.endpoint());
            break;
        case Kind::error:
            writer.map(1);
            writer.text("error");
            encodeError(writer, value.error());
            break;
        }
    }
}

// `fields` counts every entry of the map, "t" and "id" included: 4 for a call, 3 for a reply or a
// failure.
void encodeStart(CborWriter& writer, std::size_t fields, std::string_view type, std::int64_t id) {
    writer.map(fields);
    writer.text("t");
    writer.text(type);
    writer.text("id");
    writer.integer(id);
}

// Decodes one message of a frame, taking the frame's descriptors as its endpoints refer to them.
class Decoder {
public:
    // endpoints_ holds one empty slot per received descriptor.
    explicit Decoder(IncomingFrame& frame)
        : frame_(frame), reader_(frame.bytes, frame.size), endpoints_(frame.descriptors.size()) {}

    Message decode() {
        Message message;
        const auto top = reader_.head();
        // Major type 5 is a CBOR map.
        if (top.major != 5) {
            throw XPCError::malformedMessage("a message is a map");
        }
        // Each entry takes at least one byte, so a count above the remaining bytes cannot be met;
        // it is rejected before the loop runs over a forged count.
        if (top.argument > reader_.remaining()) {
            throw XPCError::malformedMessage("truncated");
        }
        bool hasType = false, hasId = false, hasSelector = false, hasArguments = false;
        for (std::uint64_t field = 0; field < top.argument; ++field) {
            const std::string_view key = reader_.text(reader_.head());
            const auto value = reader_.head();
            if (key == "t") {
                once(hasType);
                const std::string_view type = reader_.text(value);
                if (type == "call") {
                    message.type = Message::Type::call;
                } else if (type == "reply") {
                    message.type = Message::Type::reply;
                } else if (type == "fail") {
                    message.type = Message::Type::fail;
                } else {
                    throw XPCError::malformedMessage("unknown message type");
                }
            } else if (key == "id") {
                once(hasId);
                message.id = CborReader::integer(value);
            } else if (key == "sel") {
                once(hasSelector);
                message.selector = std::string(reader_.text(value));
            } else if (key == "args") {
                once(hasArguments);
                message.arguments = arguments(value);
            } else if (key == "error") {
                // "error" has no flag of its own; whether the optional is already set serves as
                // one.
                if (message.error) {
                    throw XPCError::malformedMessage("a key is repeated");
                }
                message.error = error(value);
            } else {
                // The unknown key's value is skipped whole, so the next key is read from the right
                // place.
                reader_.skip(value);
            }
        }
        // A frame holds exactly one message, with nothing after it.
        if (!reader_.atEnd()) {
            throw XPCError::malformedMessage("bytes after the message");
        }
        if (!hasType || !hasId) {
            throw XPCError::malformedMessage("a message needs \"t\" and \"id\"");
        }
        // Only the fields a type needs are checked; others are kept. A reply that carries "sel"
        // still decodes, with its selector set.
        switch (message.type) {
        case Message::Type::call:
            if (!hasSelector || !hasArguments) {
                throw XPCError::malformedMessage("a call needs \"sel\" and \"args\"");
            }
            break;
        case Message::Type::reply:
            if (!hasArguments) {
                throw XPCError::malformedMessage("a reply needs \"args\"");
            }
            break;
        case Message::Type::fail:
            if (!message.error) {
                throw XPCError::malformedMessage("a failure needs \"error\"");
            }
            break;
        }
        // endpoint() moves every referenced descriptor out of the frame, so a descriptor still
        // open here was never referred to by any value.
        if (std::any_of(frame_.descriptors.begin(), frame_.descriptors.end(),
                        [](const platform::FileHandle& descriptor) { return descriptor.isOpen(); })) {
            throw XPCError::malformedMessage("a descriptor is not referred to");
        }
        return message;
    }

private:
    static void once(bool& seen) {
        if (seen) {
            throw XPCError::malformedMessage("a key is repeated");
        }
        seen = true;
    }

    // Major type 4 is an array. The truncation check also limits the reserve below to the number
    // of bytes left.
    Arguments arguments(const CborReader::Head& head) {
        if (head.major != 4) {
            throw XPCError::malformedMessage("arguments are an array");
        }
        if (head.argument > reader_.remaining()) {
            throw XPCError::malformedMessage("truncated");
        }
        Arguments values;
        values.reserve(static_cast<std::size_t>(head.argument));
        for (std::uint64_t index = 0; index < head.argument; ++index) {
            values.push_back(value(reader_.head()));
        }
        return values;
    }

    // Majors 0 and 1 are unsigned and negative integers, 2 a byte string, 3 text, and 5 a
    // one-entry map wrapping an endpoint or an error. Other majors, such as nested arrays or tags,
    // are rejected.
    Value value(const CborReader::Head& head) {
        switch (head.major) {
        case 0:
        case 1:
            return Value(CborReader::integer(head));
        case 2:
            return Value(data(reader_.bytes(head)));
        case 3:
            return Value(std::string(reader_.text(head)));
        case 5: {
            if (head.argument != 1) {
                throw XPCError::malformedMessage("a map value has one key");
            }
            const std::string_view key = reader_.text(reader_.head());
            const auto inner = reader_.head();
            if (key == "endpoint") {
                return Value(endpoint(inner));
            }
            if (key == "error") {
                return Value(error(inner));
            }
            throw XPCError::malformedMessage("unknown kind of map value");
        }
        case 7:
            // Simple value 22 decodes as absent, 21 as true, and any other major-7 argument as
            // false.
            if (head.argument == 22) {
                return Value();
            }
            return Value(head.argument == 21);
        default:
            throw XPCError::malformedMessage("unknown kind of value");
        }
    }

    // With 64 KiB of storage, a 16384-byte string (16384 × 4 = 65536) becomes a view that shares
    // frame_.owner. A 100-byte string is copied.
    Data data(std::span<const std::uint8_t> bytes) {
        // A view pins the whole storage of the frame: worth it for a large part of it, not for a few bytes of a
        // shared buffer.
        if (bytes.size() * 4 >= frame_.storageSize) {
            return Data(frame_.owner, bytes.data(), bytes.size());
        }
        return Data::copying(bytes.data(), bytes.size());
    }

    // The index must lie within the frame's descriptors. On its first reference, the descriptor
    // must be a Unix seqpacket socket, and it is then moved into an Endpoint. Later references to
    // the same index return the Endpoint stored in the slot.
    Endpoint endpoint(const CborReader::Head& head) {
        const std::int64_t index = CborReader::integer(head);
        if (index < 0 || static_cast<std::uint64_t>(index) >= endpoints_.size()) {
            throw XPCError::malformedMessage("an endpoint refers to a descriptor that is not there");
        }
        auto& slot = endpoints_[static_cast<std::size_t>(index)];
        if (!slot) {
            platform::FileHandle& descriptor = frame_.descriptors[static_cast<std::size_t>(index)];
            if (!SocketCalls::isUnixSocketOfType(descriptor.descriptor(), SocketCalls::seqpacket)) {
                throw XPCError::malformedMessage("an endpoint descriptor is not an endpoint socket");
            }
            slot = Endpoint::adopt(std::move(descriptor));
        }
        return *slot;
    }

    platform::NSErrorValue error(const CborReader::Head& head) {
        if (head.major != 5) {
            throw XPCError::malformedMessage("an error is a map");
        }
        if (head.argument > reader_.remaining()) {
            throw XPCError::malformedMessage("truncated");
        }
        std::optional<std::string> domain, description;
        std::optional<std::int64_t> code;
        for (std::uint64_t field = 0; field < head.argument; ++field) {
            const std::string_view key = reader_.text(reader_.head());
            const auto value = reader_.head();
            // The "&& !" tests route a second occurrence of a known key to the repeated-key
            // branch. Unknown keys are skipped, and all three known keys are required.
            if (key == "domain" && !domain) {
                domain = std::string(reader_.text(value));
            } else if (key == "code" && !code) {
                code = CborReader::integer(value);
            } else if (key == "description" && !description) {
                description = std::string(reader_.text(value));
            } else if (key == "domain" || key == "code" || key == "description") {
                throw XPCError::malformedMessage("a key is repeated");
            } else {
                reader_.skip(value);
            }
        }
        if (!domain || !code || !description) {
            throw XPCError::malformedMessage("an error needs \"domain\", \"code\" and \"description\"");
        }
        return platform::NSErrorValue(std::move(*domain), *code, std::move(*description));
    }

    IncomingFrame& frame_;
    CborReader reader_;
    // Indexed like frame_.descriptors; a slot is filled on the descriptor's first reference.
    std::vector<std::optional<Endpoint>> endpoints_;
};

} // namespace

// Both this writer and encodeArguments append to frame.bytes(), so the order of these calls is the
// order on the wire.
OutgoingFrame MessageCodec::call(std::int64_t id, std::string_view selector, const Arguments& arguments) {
    OutgoingFrame frame;
    CborWriter writer(frame.bytes());
    encodeStart(writer, 4, "call", id);
    writer.text("sel");
    writer.text(selector);
    writer.text("args");
    encodeArguments(frame, arguments);
    frame.finish();
    return frame;
}

OutgoingFrame MessageCodec::reply(std::int64_t id, const Arguments& arguments) {
    OutgoingFrame frame;
    CborWriter writer(frame.bytes());
    encodeStart(writer, 3, "reply", id);
    writer.text("args");
    encodeArguments(frame, arguments);
    frame.finish();
    return frame;
}

OutgoingFrame MessageCodec::fail(std::int64_t id, const platform::NSErrorValue& error) {
    OutgoingFrame frame;
    CborWriter writer(frame.bytes());
    encodeStart(writer, 3, "fail", id);
    writer.text("error");
    encodeError(writer, error);
    frame.finish();
    return frame;
}

// A Decoder is used for a single frame, because it moves descriptors out of that frame.
Message MessageCodec::decode(IncomingFrame& frame) {
    return Decoder(frame).decode();
}

} // namespace platform::xpc
