/*
 * Tests FrameReader, which splits a byte stream of length-prefixed frames into whole messages. The
 * caller asks prepare() for room, copies bytes in, commit()s them with any descriptors from the
 * same read, then drains next() until it yields nothing. Frames that fit the shared buffer stay
 * there; larger ones get storage of their own, charged to an UnfinishedFrames account that can cap
 * storage across readers and notify a waiting reader through setCallbacks. The tests cover
 * arbitrary cuts of the stream, size limits, descriptor ownership, storage reuse and that
 * accounting.
 */
#include "Platform/XPC/FrameReader.hpp"
#include "Platform/XPC/UnfinishedFrames.hpp"
#include "Platform/XPC/XPCError.hpp"
#include "Tests/Platform/XPC/XPCTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace platform::xpc;

// A frame payload of size bytes, all equal to fill.
std::vector<std::uint8_t> message(std::size_t size, char fill) {
    return std::vector<std::uint8_t>(size, fill);
}

// Hands `bytes` to the reader as one read of the socket would, with the descriptors attached to that read.
void receive(FrameReader& reader, const std::vector<std::uint8_t>& bytes,
             std::vector<platform::FileHandle> descriptors = {}) {
    std::size_t offset = 0;
    bool first = true;
    // The loop runs at least once, so an empty byte list still commits its descriptors, with a
    // count of zero.
    while (offset < bytes.size() || first) {
        const auto space = reader.prepare();
        const std::size_t count = std::min(space.size(), bytes.size() - offset);
        std::memcpy(space.data(), bytes.data() + offset, count);
        // Descriptors go with the first commit only, so those of one read are counted once.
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
        // Real descriptors make open-descriptor counts move; the write end is closed at once and
        // the read end is handed to a FileHandle.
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
    const std::vector<std::vector<std::uint8_t>> messages = {
        message(0, 0),       message(10, 'a'), message(3000, 'b'), message(FrameReader::bufferSize - 4, 'c'),
        message(70000, 'd'), message(5, 'e')};
    std::vector<std::uint8_t> stream;
    for (const auto& each : messages) {
        const auto frame = xpctest::frameOf(each);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    // Cuts range from one byte at a time up to the whole stream in one piece; chunks of 1 to 3
    // bytes split the length prefix itself.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{4096},
                              std::size_t{65537}, stream.size()}) {
        SCOPED_TRACE(chunk);
        FrameReader reader;
        std::vector<std::vector<std::uint8_t>> received;
        for (std::size_t offset = 0; offset < stream.size();) {
            const auto space = reader.prepare();
            // A drained reader must always offer room, or the loop could never finish.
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
        // Nothing may be left half-read once the stream ends on a frame boundary.
        EXPECT_FALSE(reader.holdsPartialFrame());
    }
}

TEST(FrameReaderTest, AFrameLargerThanTheBufferGetsStorageOfItsOwnThatGrowsAsItsBytesArrive) {
    FrameReader reader;
    const auto frame = xpctest::frameOf(message(1024 * 1024, 'z'));
    // The first read brings the length and a little; the reader offers room for some of the rest, never more than
    // the rest, and more room as the bytes come.
    receive(reader, std::vector<std::uint8_t>(frame.begin(), frame.begin() + 100));
    EXPECT_FALSE(reader.next());
    // The first 100 bytes were the 4-byte length and 96 payload bytes, so 96 bytes of the initial
    // large storage are used and the rest is offered.
    EXPECT_EQ(reader.prepare().size(), FrameReader::firstLargeCapacity - 96);
    receive(reader, std::vector<std::uint8_t>(frame.begin() + 100, frame.end() - 10));
    EXPECT_FALSE(reader.next());
    // With 10 bytes left, only 10 are offered, so no byte of a following frame can land in this
    // frame's storage.
    EXPECT_EQ(reader.prepare().size(), 10u);
    receive(reader, std::vector<std::uint8_t>(frame.end() - 10, frame.end()));
    const auto whole = reader.next();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size, 1024u * 1024u);
    // The storage grew to exactly the frame's size.
    EXPECT_EQ(whole->storageSize, whole->size);
    EXPECT_TRUE(std::all_of(whole->bytes, whole->bytes + whole->size, [](std::uint8_t byte) { return byte == 'z'; }));
}

TEST(FrameReaderTest, ALengthOverTheLimitIsRefusedBeforeItsBytesArrive) {
    const struct {
        std::uint32_t length;
        bool accepted;
    } cases[] = {
        {FrameReader::maximumMessageSize, true}, {FrameReader::maximumMessageSize + 1, false}, {0xffffffffu, false}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.length);
        FrameReader reader;
        std::vector<std::uint8_t> header(4);
        for (int index = 0; index < 4; ++index) {
            // The length is written little-endian, low byte first.
            header[index] = static_cast<std::uint8_t>(entry.length >> (8 * index));
        }
        receive(reader, header);
        if (entry.accepted) {
            EXPECT_FALSE(reader.next());
            EXPECT_TRUE(reader.holdsPartialFrame());
        } else {
            // The refusal comes from the length alone, before any payload arrives.
            EXPECT_THROW(reader.next(), XPCError);
        }
    }
}

TEST(FrameReaderTest, DescriptorsBelongToTheLastFrameBeginningInTheReadTheyCameWith) {
    const auto a = xpctest::frameOf(message(20, 'a'));
    const auto b = xpctest::frameOf(message(30, 'b'));
    const auto c = xpctest::frameOf(message(40, 'c'));
    auto part = [](const std::vector<std::uint8_t>& frame, std::size_t from, std::size_t to) {
        return std::vector<std::uint8_t>(frame.begin() + static_cast<long>(from),
                                         frame.begin() + static_cast<long>(to));
    };
    struct Read {
        std::vector<std::uint8_t> bytes;
        int descriptors;
    };
    // A read's descriptors go to the last frame that begins within that read, and a read in which
    // no frame begins cannot place them, so the stream is refused. For instance, a read holding
    // all of a, all of b and c's first byte gives its one descriptor to c.
    const struct {
        const char* what;
        std::vector<Read> reads;
        std::vector<std::size_t> expected; // descriptors per frame a, b, c; empty when the stream is refused
    } cases[] = {
        {"with its own frame", {{a, 0}, {b, 2}, {c, 0}}, {0, 2, 0}},
        {"with the tail of the frame before",
         {{part(a, 0, 10), 0}, {join({part(a, 10, a.size()), b}), 1}, {c, 0}},
         {0, 1, 0}},
        {"with the first part of a split frame",
         {{a, 0}, {part(b, 0, 6), 3}, {join({part(b, 6, b.size()), c}), 0}},
         {0, 3, 0}},
        {"with a read that starts two frames",
         {{join({a, part(b, 0, 2)}), 1}, {join({part(b, 2, b.size()), c}), 0}},
         {0, 1, 0}},
        {"with two frames and the start of a third",
         {{join({a, b, part(c, 0, 1)}), 1}, {part(c, 1, c.size()), 0}},
         {0, 0, 1}},
        {"in the middle of a frame",
         {{part(a, 0, 8), 0}, {part(a, 8, 12), 1}, {join({part(a, 12, a.size()), b, c}), 0}},
         {}},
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
                // Each read must fit the room offered at once, since it is committed as one read
                // with its descriptors.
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
        // The three pipe ends are held by the reader while the frame is unfinished.
        EXPECT_EQ(xpctest::countOpenDescriptors(), before + 3);
        reader.reset();
        // reset() closed all three and dropped the partial frame.
        EXPECT_EQ(xpctest::countOpenDescriptors(), before);
        EXPECT_FALSE(reader.holdsPartialFrame());
    }
}

TEST(FrameReaderTest, AFrameStillHeldIsNeverOverwrittenByLaterReads) {
    FrameReader reader;
    const auto first = xpctest::frameOf(message(40000, '1'));
    receive(reader, first);
    // The frame is kept alive across all the later reads.
    const auto held = reader.next();
    ASSERT_TRUE(held);
    // Enough later frames to wrap the shared buffer several times over.
    for (int round = 0; round < 10; ++round) {
        receive(reader, xpctest::frameOf(message(30000, static_cast<char>('a' + round))));
        while (reader.next()) {
        }
    }
    // The held frame's bytes are unchanged, so later reads never reused the memory it points into.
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
    // The first frame is still held, so the second must not share its storage.
    EXPECT_NE(second->bytes, firstStorage);
    EXPECT_TRUE(std::all_of(first->bytes, first->bytes + first->size, [](std::uint8_t byte) { return byte == 'A'; }));
    // Let go of: the next one of a similar size reuses it rather than touching fresh memory.
    const std::uint8_t* secondStorage = second->bytes;
    second.reset();
    // A 900 KiB frame fits the released 1 MiB storage, so it lands at the same address.
    receive(reader, xpctest::frameOf(message(900 * 1024, 'C')));
    auto third = reader.next();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->bytes, secondStorage);
    EXPECT_TRUE(std::all_of(third->bytes, third->bytes + third->size, [](std::uint8_t byte) { return byte == 'C'; }));
}

std::vector<std::uint8_t> header(std::uint32_t length, std::size_t withBytes) {
    // The 4-byte little-endian length, followed by withBytes payload bytes of 0x40.
    std::vector<std::uint8_t> bytes(4 + withBytes, 0x40);
    for (int index = 0; index < 4; ++index) {
        bytes[index] = static_cast<std::uint8_t>(length >> (8 * index));
    }
    return bytes;
}

// Feeds `count` more bytes of a frame, as far as the reader offers room; returns how many it took.
std::size_t feed(FrameReader& reader, std::size_t count) {
    std::size_t taken = 0;
    while (taken < count) {
        const auto space = reader.prepare();
        // An empty space means the reader withholds room, so feeding stops short and returns fewer
        // bytes than asked.
        if (space.empty()) {
            break;
        }
        const std::size_t part = std::min(space.size(), count - taken);
        std::memset(space.data(), 0x41, part);
        reader.commit(part, {});
        taken += part;
    }
    return taken;
}

TEST(FrameReaderTest, AnAnnouncedLengthIsAccountedOnlyAsItsBytesArrive) {
    UnfinishedFrames account;
    {
        FrameReader reader(account);
        // Announces the largest allowed frame but sends only 100 bytes of it.
        receive(reader, header(FrameReader::maximumMessageSize, 100));
        EXPECT_FALSE(reader.next());
        // After those bytes the account holds at most the first large capacity, not the announced
        // length.
        EXPECT_LE(account.bytes(), FrameReader::firstLargeCapacity);
        std::size_t arrived = 100;
        for (const std::size_t target : {std::size_t{1} << 20, std::size_t{5} << 20, std::size_t{20} << 20}) {
            arrived += feed(reader, target - arrived);
            SCOPED_TRACE(arrived);
            EXPECT_EQ(arrived, target);
            // However large the announced frame, accounted storage stays within twice what has
            // arrived plus the first capacity, with a little slack.
            EXPECT_LE(account.bytes(), 2 * (arrived + FrameReader::firstLargeCapacity) + 100);
        }
        EXPECT_GT(account.bytes(), 0u);
    }
    EXPECT_EQ(account.bytes(), 0u) << "a reader that goes gives back what it held";
}

TEST(FrameReaderTest, PastTheProcessLimitAFrameWaitsUntilAnotherGivesStorageBack) {
    // The account caps unfinished-frame storage across both readers at 1 MiB.
    UnfinishedFrames account(1024 * 1024);
    FrameReader greedy(account);
    FrameReader waiting(account);
    int rooms = 0;
    // Counts each call of the first callback, which runs when this reader is granted room after
    // waiting.
    waiting.setCallbacks([&] { ++rooms; }, nullptr);
    receive(greedy, header(8 * 1024 * 1024, 100));
    EXPECT_FALSE(greedy.next());
    // Growth stopped at the account's cap, short of the 8 MiB announced.
    EXPECT_LT(feed(greedy, 8 * 1024 * 1024), 8u * 1024 * 1024) << "the frame grew past the process's limit";
    EXPECT_LE(account.bytes(), 1024u * 1024);

    // Its bytes stay in the shared buffer until storage is granted; small frames are never held up.
    receive(waiting, header(2 * 1024 * 1024, 100));
    EXPECT_FALSE(waiting.next());
    // While greedy holds the account, waiting gets no room and its callback does not run.
    EXPECT_TRUE(waiting.prepare().empty());
    EXPECT_EQ(rooms, 0);

    greedy.reset(); // its connection went
    // Releasing greedy's storage grants waiting room and runs its callback exactly once.
    EXPECT_EQ(rooms, 1);
    EXPECT_FALSE(waiting.prepare().empty());
    EXPECT_EQ(feed(waiting, 512 * 1024), 512u * 1024);
}

TEST(FrameReaderTest, DescriptorsBeyondOneFramesShareEndTheStreamAndParkedOnesAreAccounted) {
    const std::size_t most = FlowLimits::maximumDescriptorsPerFrame;
    const auto small = xpctest::frameOf(message(20, 'a'));
    const struct {
        const char* what;
        std::vector<std::size_t> perRead; // descriptors with each read of an unfinished 1 MiB frame
        bool refused;
    } cases[] = {
        {"as many as a frame may carry", {most}, false},
        {"one more than a frame may carry", {most + 1}, true},
        {"parked a few at a time", {most / 2 + 1, most / 2}, true},
    };
    // The third case parks descriptors over two reads of the same unfinished frame and is refused
    // like the second, so the limit counts descriptors across reads of one frame, not per read.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        UnfinishedFrames account;
        FrameReader reader(account);
        int sheds = 0;
        reader.setCallbacks(nullptr, [&] { ++sheds; });
        bool refused = false;
        std::size_t sent = 0;
        try {
            for (std::size_t index = 0; index < entry.perRead.size(); ++index) {
                // The first read brings a 1 MiB frame's length and 60 payload bytes, and later
                // reads bring 60 more, so the frame stays unfinished and its descriptors stay
                // parked.
                receive(reader, index == 0 ? header(1024 * 1024, 60) : std::vector<std::uint8_t>(60, 0x40),
                        pipeDescriptors(static_cast<int>(entry.perRead[index])));
                sent += entry.perRead[index];
                EXPECT_FALSE(reader.next());
            }
        } catch (const XPCError&) {
            refused = true;
        }
        EXPECT_EQ(refused, entry.refused);
        if (!refused) {
            // Accepted parked descriptors are charged to the account, which then reports
            // shedDescriptors() and runs the second callback once.
            EXPECT_EQ(account.descriptors(), sent);
            EXPECT_TRUE(account.shedDescriptors());
            EXPECT_EQ(sheds, 1);
        }
        // reset() gives back the parked descriptors and clears the shed state.
        reader.reset();
        EXPECT_EQ(account.descriptors(), 0u);
        EXPECT_FALSE(account.shedDescriptors());
    }
    // A complete frame takes its descriptors at once: nothing stays accounted.
    UnfinishedFrames account;
    FrameReader reader(account);
    receive(reader, small, pipeDescriptors(static_cast<int>(most)));
    const auto frame = reader.next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->descriptors.size(), most);
    EXPECT_EQ(account.descriptors(), 0u);
}

} // namespace
