// Feeds arbitrary bytes to a connection's frame reader, cut into reads at points the input chooses, and decodes every
// frame that comes out, as a connection does with whatever a peer sends; then decodes the whole input as one message.
// Anything but a clean refusal (XPCError) or a decoded message is a bug: a crash, a leak, a read out of bounds.
#include "Platform/XPC/FrameReader.hpp"
#include "Platform/XPC/MessageCodec.hpp"
#include "Platform/XPC/XPCError.hpp"

#include <algorithm>
#include <cstring>

namespace {

using namespace platform::xpc;

void decodeQuietly(IncomingFrame& frame) {
    try {
        const Message message = MessageCodec::decode(frame);
        // Touch what was decoded, so a view into freed storage would show.
        for (const Value& value : message.arguments) {
            if (value.kind() == Kind::data && !value.data().empty()) {
                volatile std::uint8_t last = value.data().bytes()[value.data().size() - 1];
                (void)last;
            }
        }
    } catch (const XPCError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte sets the size of the socket reads.
    const std::size_t readSize = 1 + static_cast<std::size_t>(data[0]) * 3;
    const std::uint8_t* stream = data + 1;
    const std::size_t streamSize = size - 1;

    FrameReader reader;
    try {
        for (std::size_t offset = 0; offset < streamSize;) {
            const auto space = reader.prepare();
            const std::size_t count = std::min({readSize, space.size(), streamSize - offset});
            std::memcpy(space.data(), stream + offset, count);
            reader.commit(count, {});
            offset += count;
            while (auto frame = reader.next()) {
                decodeQuietly(*frame);
            }
        }
    } catch (const XPCError&) {
    }

    auto storage = std::make_shared<std::vector<std::uint8_t>>(stream, stream + streamSize);
    IncomingFrame whole;
    whole.bytes = storage->data();
    whole.size = storage->size();
    whole.storageSize = storage->size();
    whole.owner = storage;
    decodeQuietly(whole);
    return 0;
}
