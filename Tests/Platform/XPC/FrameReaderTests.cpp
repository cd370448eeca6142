#include "Platform/XPC/FrameReader.hpp"
#include "Platform/XPC/XPCError.hpp"
#include "Tests/Platform/XPC/XPCTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace platform::xpc;

std::vector<std::uint8_t> message(std::size_t size, char fill) { return std::vector<std::uint8_t>(size, fill); }

// Hands `bytes` to the reader as one read of the socket would, with the descriptors attached to that read.
void receive(FrameReader& reader, const std::vector<std::uint8_t>& bytes, std::vector<platform::FileHandle> descriptors = {}) {
    std::size_t offset = 0;
    bool first = true;
    while (offset < bytes.size() || first) {
        const auto space = reader.prepare();
        const std::size_t count = std::min(space.size(), bytes.size() - offset);
        std::memcpy(space.data(), bytes.data() + offset, count);
        reader.commit(count, first ? std::move(descriptors) : std::vector<platform::FileHandle>{});
        offset += count;
        first = false;
        if (offset < bytes.size()) {
            // Whatever a larger read completes is taken before the next part arrives, as the connection does.
            while (reader.next()) {
            }
        }
    }
}

std::vector<platform::FileHandle> pipeDescriptors(int count) {
    std::vector<platform::FileHandle> descriptors;
    for (int index = 0; index < count; ++index) {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        ::close(ends[1]);
        descriptors.emplace_back(ends[0]);
    }
    return descriptors;
}

std::vector<std::uint8_t> join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> joined;
    for (const auto& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

TEST(FrameReaderTest, FramesComeOutWholeHoweverTheStreamIsCut) {
    const std::vector<std::vector<std::uint8_t>> messages = {message(0, 0), message(10, 'a'), message(3000, 'b'),
        message(FrameReader::bufferSize - 4, 'c'), message(70000, 'd'), message(5, 'e')};
    std::vector<std::uint8_t> stream;
    for (const auto& each : messages) {
        const auto frame = xpctest::frameOf(each);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{4096},
             std::size_t{65537}, stream.size()}) {
        SCOPED_TRACE(chunk);
        FrameReader reader;
        std::vector<std::vector<std::uint8_t>> received;
        for (std::size_t offset = 0; offset < stream.size();) {
            const auto space = reader.prepare();
            ASSERT_FALSE(space.empty());
            const std::size_t count = std::min({chunk, space.size(), stream.size() - offset});
            std::memcpy(space.data(), stream.data() + offset, count);
            reader.commit(count, {});
            offset += count;
            while (auto frame = reader.next()) {
                received.emplace_back(frame->bytes, frame->bytes + frame->size);
            }
        }
        EXPECT_EQ(received, messages);
        EXPECT_FALSE(reader.holdsPartialFrame());
    }
}

TEST(FrameReaderTest, AFrameLargerThanTheBufferGetsStorageOfItsOwnSizeAndIsReadInPlace) {
    FrameReader reader;
    const auto frame = xpctest::frameOf(message(1024 * 1024, 'z'));
    // The first read brings the length and a little; from then on the reader offers exactly the rest of the frame.
    receive(reader, std::vector<std::uint8_t>(frame.begin(), frame.begin() + 100));
    EXPECT_FALSE(reader.next());
    EXPECT_EQ(reader.prepare().size(), frame.size() - 100);
    receive(reader, std::vector<std::uint8_t>(frame.begin() + 100, frame.end()));
    const auto whole = reader.next();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size, 1024u * 1024u);
    EXPECT_EQ(whole->storageSize, whole->size);
    EXPECT_TRUE(std::all_of(whole->bytes, whole->bytes + whole->size, [](std::uint8_t byte) { return byte == 'z'; }));
}

TEST(FrameReaderTest, ALengthOverTheLimitIsRefusedBeforeItsBytesArrive) {
    const struct {
        std::uint32_t length;
        bool accepted;
    } cases[] = {{FrameReader::maximumMessageSize, true}, {FrameReader::maximumMessageSize + 1, false},
        {0xffffffffu, false}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.length);
        FrameReader reader;
        std::vector<std::uint8_t> header(4);
        for (int index = 0; index < 4; ++index) {
            header[index] = static_cast<std::uint8_t>(entry.length >> (8 * index));
        }
        receive(reader, header);
        if (entry.accepted) {
            EXPECT_FALSE(reader.next());
            EXPECT_TRUE(reader.holdsPartialFrame());
        } else {
            EXPECT_THROW(reader.next(), XPCError);
        }
    }
}

TEST(FrameReaderTest, DescriptorsBelongToTheLastFrameBeginningInTheReadTheyCameWith) {
    const auto a = xpctest::frameOf(message(20, 'a'));
    const auto b = xpctest::frameOf(message(30, 'b'));
    const auto c = xpctest::frameOf(message(40, 'c'));
    auto part = [](const std::vector<std::uint8_t>& frame, std::size_t from, std::size_t to) {
        return std::vector<std::uint8_t>(frame.begin() + static_cast<long>(from), frame.begin() + static_cast<long>(to));
    };
    struct Read {
        std::vector<std::uint8_t> bytes;
        int descriptors;
    };
    const struct {
        const char* what;
        std::vector<Read> reads;
        std::vector<std::size_t> expected; // descriptors per frame a, b, c; empty when the stream is refused
    } cases[] = {
        {"with its own frame", {{a, 0}, {b, 2}, {c, 0}}, {0, 2, 0}},
        {"with the tail of the frame before", {{part(a, 0, 10), 0}, {join({part(a, 10, a.size()), b}), 1}, {c, 0}}, {0, 1, 0}},
        {"with the first part of a split frame", {{a, 0}, {part(b, 0, 6), 3}, {join({part(b, 6, b.size()), c}), 0}}, {0, 3, 0}},
        {"with a read that starts two frames", {{join({a, part(b, 0, 2)}), 1}, {join({part(b, 2, b.size()), c}), 0}}, {0, 1, 0}},
        {"with two frames and the start of a third", {{join({a, b, part(c, 0, 1)}), 1}, {part(c, 1, c.size()), 0}}, {0, 0, 1}},
        {"in the middle of a frame", {{part(a, 0, 8), 0}, {part(a, 8, 12), 1}, {join({part(a, 12, a.size()), b, c}), 0}}, {}},
        {"with the end of a frame only", {{part(a, 0, 8), 0}, {part(a, 8, a.size()), 1}, {join({b, c}), 0}}, {}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        FrameReader reader;
        std::vector<std::size_t> got;
        bool refused = false;
        try {
            for (const Read& read : entry.reads) {
                const auto space = reader.prepare();
                ASSERT_GE(space.size(), read.bytes.size());
                std::memcpy(space.data(), read.bytes.data(), read.bytes.size());
                reader.commit(read.bytes.size(), pipeDescriptors(read.descriptors));
                while (auto frame = reader.next()) {
                    got.push_back(frame->descriptors.size());
                }
            }
        } catch (const XPCError&) {
            refused = true;
        }
        if (entry.expected.empty()) {
            EXPECT_TRUE(refused);
        } else {
            EXPECT_FALSE(refused);
            EXPECT_EQ(got, entry.expected);
        }
    }
}

TEST(FrameReaderTest, ResetClosesDescriptorsNoFrameTook) {
    const int before = xpctest::countOpenDescriptors();
    {
        FrameReader reader;
        const auto frame = xpctest::frameOf(message(100, 'x'));
        receive(reader, std::vector<std::uint8_t>(frame.begin(), frame.begin() + 10), pipeDescriptors(3));
        EXPECT_EQ(xpctest::countOpenDescriptors(), before + 3);
        reader.reset();
        EXPECT_EQ(xpctest::countOpenDescriptors(), before);
        EXPECT_FALSE(reader.holdsPartialFrame());
    }
}

TEST(FrameReaderTest, AFrameStillHeldIsNeverOverwrittenByLaterReads) {
    FrameReader reader;
    const auto first = xpctest::frameOf(message(40000, '1'));
    receive(reader, first);
    const auto held = reader.next();
    ASSERT_TRUE(held);
    // Enough later frames to wrap the shared buffer several times over.
    for (int round = 0; round < 10; ++round) {
        receive(reader, xpctest::frameOf(message(30000, static_cast<char>('a' + round))));
        while (reader.next()) {
        }
    }
    EXPECT_TRUE(std::all_of(held->bytes, held->bytes + held->size, [](std::uint8_t byte) { return byte == '1'; }));
}

} // namespace

namespace {

TEST(FrameReaderTest, LargeFrameStorageIsReusedOnlyOnceNothingHoldsIt) {
    FrameReader reader;
    receive(reader, xpctest::frameOf(message(1024 * 1024, 'A')));
    auto first = reader.next();
    ASSERT_TRUE(first);
    const std::uint8_t* firstStorage = first->bytes;
    // Held: the next large frame must go elsewhere.
    receive(reader, xpctest::frameOf(message(1024 * 1024, 'B')));
    auto second = reader.next();
    ASSERT_TRUE(second);
    EXPECT_NE(second->bytes, firstStorage);
    EXPECT_TRUE(std::all_of(first->bytes, first->bytes + first->size, [](std::uint8_t byte) { return byte == 'A'; }));
    // Let go of: the next one of a similar size reuses it rather than touching fresh memory.
    const std::uint8_t* secondStorage = second->bytes;
    second.reset();
    receive(reader, xpctest::frameOf(message(900 * 1024, 'C')));
    auto third = reader.next();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->bytes, secondStorage);
    EXPECT_TRUE(std::all_of(third->bytes, third->bytes + third->size, [](std::uint8_t byte) { return byte == 'C'; }));
}

} // namespace
