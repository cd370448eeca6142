// Feeds arbitrary bytes to a connection's frame reader, cut into reads at points the input chooses and with endpoint
// descriptors attached to the reads it chooses, and decodes every frame that comes out, as a connection does with
// whatever a peer sends; then decodes the whole input as one message. Anything but a clean refusal (XPCError) or a
// decoded message is a bug: a crash, a leak, a read out of bounds, a received descriptor left open, or storage or
// descriptors still accounted to a reader that has gone.
//
// Input: byte 0 sets the size of the socket reads, byte 1 how many descriptors come with each of the first reads
// (two bits per read, repeating every four reads); the rest is the byte stream.
#include "Platform/XPC/FrameReader.hpp"
#include "Platform/XPC/MessageCodec.hpp"
#include "Platform/XPC/SocketCalls.hpp"
#include "Platform/XPC/UnfinishedFrames.hpp"
#include "Platform/XPC/XPCError.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using namespace platform::xpc;

// Reads after these carry no descriptors, so that long inputs cut into tiny reads stay fast.
constexpr std::size_t readsWithDescriptors = 16;

// An endpoint socket whose copies stand for the descriptors a peer sends, so that endpoint values decode. Both ends
// stay open for the whole run.
int endpointSocket() {
    static auto* const pair = new std::pair<platform::FileHandle, platform::FileHandle>(
        SocketCalls::socketPair(SocketCalls::seqpacket).value());
    return pair->second.descriptor();
}

std::vector<platform::FileHandle> copies(unsigned count) {
    std::vector<platform::FileHandle> descriptors;
    for (unsigned index = 0; index < count; ++index) {
        descriptors.push_back(SocketCalls::duplicate(endpointSocket()).value());
    }
    return descriptors;
}

// The lowest free descriptor number: a descriptor left open by an input moves it.
int lowestFreeDescriptor() {
    return SocketCalls::duplicate(endpointSocket()).value().descriptor();
}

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
    if (size < 2) {
        return 0;
    }
    const std::size_t readSize = 1 + static_cast<std::size_t>(data[0]) * 3;
    const unsigned descriptorPattern = data[1];
    const std::uint8_t* stream = data + 2;
    const std::size_t streamSize = size - 2;
    const int freeBefore = lowestFreeDescriptor();

    {
        FrameReader reader;
        try {
            std::size_t read = 0;
            for (std::size_t offset = 0; offset < streamSize; ++read) {
                const auto space = reader.prepare();
                if (space.empty()) {
                    std::abort(); // one reader alone is never refused storage
                }
                const std::size_t count = std::min({readSize, space.size(), streamSize - offset});
                std::memcpy(space.data(), stream + offset, count);
                const unsigned attached = read < readsWithDescriptors ? (descriptorPattern >> (2 * (read % 4))) & 3 : 0;
                reader.commit(count, copies(attached));
                offset += count;
                while (auto frame = reader.next()) {
                    decodeQuietly(*frame);
                }
            }
        } catch (const XPCError&) {
        }
    }
    if (lowestFreeDescriptor() != freeBefore) {
        std::abort(); // a received descriptor outlived the reader and every frame it gave out
    }
    if (UnfinishedFrames::process().bytes() != 0 || UnfinishedFrames::process().descriptors() != 0) {
        std::abort(); // the reader went without giving back what it held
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
