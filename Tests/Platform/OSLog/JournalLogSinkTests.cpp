/*
 * Checks how log entries and signposts are encoded for the journal's native datagram protocol, and
 * how the sink behaves with and without a listener. parse turns an encoded datagram back into
 * named fields so the encoding tests can compare them by name. FakeJournal binds a datagram socket
 * at a path in a temporary folder. With it the sink tests can receive what the sink sends, within
 * a bounded wait, or count what piled up unread.
 */
#include "Platform/OSLog/JournalLogSink.hpp"
#include "Tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/datagram_protocol.hpp>

#include <map>
#include <thread>

namespace platform {
namespace {

using namespace std::chrono_literals;
using Datagram = boost::asio::local::datagram_protocol;

// Reads a datagram of the journal's native protocol back into its fields; fails the test on malformed input.
std::map<std::string, std::string> parse(std::string_view datagram) {
    std::map<std::string, std::string> fields;
    // Each field is either KEY=value ending in a line feed, or KEY and a line feed followed by an
    // eight-byte length, that many bytes and a closing line feed.
    while (!datagram.empty()) {
        const std::size_t end = datagram.find('\n');
        EXPECT_NE(end, std::string_view::npos);
        if (end == std::string_view::npos) {
            break;
        }
        const std::string_view line = datagram.substr(0, end);
        const std::size_t equals = line.find('=');
        // Only the name line is searched for '=', so a binary value may itself hold '=' or line
        // feeds.
        if (equals != std::string_view::npos) {
            fields[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
            datagram.remove_prefix(end + 1);
            continue;
        }
        datagram.remove_prefix(end + 1);
        std::uint64_t length = 0;
        // The length is little-endian: reading bytes 7 down to 0 and shifting left each time puts
        // byte 0 lowest, so a length of 32 arrives as 0x20 followed by seven zero bytes.
        for (int byte = 7; byte >= 0; --byte) {
            length = (length << 8) | static_cast<unsigned char>(datagram[static_cast<std::size_t>(byte)]);
        }
        fields[std::string(line)] = std::string(datagram.substr(8, length));
        // The value must be closed by a line feed that comes exactly length bytes after the
        // header.
        EXPECT_EQ(datagram[8 + length], '\n');
        datagram.remove_prefix(8 + length + 1);
    }
    return fields;
}

TEST(JournalLogSinkEncoding, LevelsBecomePriorities) {
    struct Case {
        OSLogType type;
        const char* priority;
    };
    // debug, info and error map to the syslog priorities 7, 6 and 3.
    for (const Case& c : {Case{OSLogType::debug, "7"}, Case{OSLogType::info, "6"}, Case{OSLogType::error, "3"}}) {
        const auto fields = parse(JournalLogSink::encode(OSLogEntry{"dev.sub", "Parlex", c.type, "hello"}));
        EXPECT_EQ(fields.at("PRIORITY"), c.priority);
        EXPECT_EQ(fields.at("MESSAGE"), "hello");
        EXPECT_EQ(fields.at("SUBSYSTEM"), "dev.sub");
        EXPECT_EQ(fields.at("CATEGORY"), "Parlex");
        EXPECT_FALSE(fields.at("SYSLOG_IDENTIFIER").empty());
    }
}

TEST(JournalLogSinkEncoding, PlainValuesUseTheTextFormAndLineFeedsTheBinaryOne) {
    const std::string plain = JournalLogSink::encode(OSLogEntry{"s", "c", OSLogType::info, "one line"});
    // rfind from position 0 acts as a prefix test here. It shows that MESSAGE comes first, in text
    // form, with PRIORITY right after it.
    EXPECT_EQ(plain.rfind("MESSAGE=one line\nPRIORITY=6\n", 0), 0u) << plain;

    // Line feeds force the binary form. The message is 32 bytes long, so its length is written as
    // one byte of 32 followed by seven zeros.
    const std::string message = "first\nsecond\n\nfourth with = sign";
    const std::string binary = JournalLogSink::encode(OSLogEntry{"s", "c", OSLogType::debug, message});
    EXPECT_EQ(binary.rfind(std::string("MESSAGE\n") + static_cast<char>(message.size()) + std::string(7, '\0') +
                               message + "\n",
                           0),
              0u);
    EXPECT_EQ(parse(binary).at("MESSAGE"), message);
}

TEST(JournalLogSinkEncoding, SignpostsCarryTypeIdentifierAndName) {
    const auto fields = parse(JournalLogSink::encode(
        OSSignpostEntry{"s", "c", OSSignpostType::intervalEnd, "load", 42, "[Error] Interval already ended"}));
    EXPECT_EQ(fields.at("SIGNPOST_TYPE"), "end");
    EXPECT_EQ(fields.at("SIGNPOST_ID"), "42");
    EXPECT_EQ(fields.at("SIGNPOST_NAME"), "load");
    // The message joins the signpost's name, its type and the text that was given.
    EXPECT_EQ(fields.at("MESSAGE"), "load end: [Error] Interval already ended");
}

// A stand-in journal: a datagram socket bound in a temporary folder.
class FakeJournal {
public:
    explicit FakeJournal(std::string path) : socket_(context_, Datagram::endpoint(path)) {}

    // The next datagram, or nothing within the safety-net time.
    std::optional<std::string> receive() {
        // A 64 KiB buffer holds any single datagram these tests send.
        std::string buffer(1 << 16, '\0');
        std::optional<std::string> received;
        // The handler captures buffer and received by reference, so it must have run before this
        // function returns.
        socket_.async_receive(boost::asio::buffer(buffer), [&](boost::system::error_code error, std::size_t size) {
            if (!error) {
                received = buffer.substr(0, size);
            }
        });
        // restart is needed because the context stopped when its previous run ended.
        context_.restart();
        context_.run_for(5s);
        // If nothing arrived, cancelling and running to completion makes the pending handler
        // finish now, with an error, instead of later writing into this frame's buffer.
        if (!received) {
            socket_.cancel();
            context_.restart();
            context_.run();
        }
        return received;
    }

    // Datagrams already waiting, without blocking.
    std::size_t drainAvailable() {
        // In non-blocking mode an empty queue turns into an error, which ends the loop instead of
        // blocking.
        socket_.non_blocking(true);
        std::string buffer(1 << 16, '\0');
        std::size_t count = 0;
        boost::system::error_code error;
        while (socket_.receive(boost::asio::buffer(buffer), 0, error), !error) {
            ++count;
        }
        return count;
    }

private:
    boost::asio::io_context context_;
    Datagram::socket socket_;
};

class JournalLogSinkTest : public testing::Test {
protected:
    TemporaryDirectory folder_{"quillon-journal"};
    std::string socketPath_ = folder_.file("socket");
};

TEST_F(JournalLogSinkTest, EntriesAndSignpostsReachAListeningJournal) {
    // The journal is bound before the sink is made, so the sink is reachable from the start and
    // has signposts enabled.
    FakeJournal journal(socketPath_);
    JournalLogSink sink(socketPath_);
    ASSERT_TRUE(sink.isReachable());
    EXPECT_TRUE(sink.signpostsEnabled());

    sink.log(OSLogEntry{"dev.sub", "Parlex", OSLogType::error, "multi\nline"});
    const auto entry = journal.receive();
    ASSERT_TRUE(entry);
    const auto fields = parse(*entry);
    EXPECT_EQ(fields.at("MESSAGE"), "multi\nline");
    EXPECT_EQ(fields.at("PRIORITY"), "3");
    EXPECT_EQ(fields.at("CATEGORY"), "Parlex");

    sink.signpost(OSSignpostEntry{"dev.sub", "Parlex", OSSignpostType::intervalBegin, "load", 7, ""});
    const auto signpost = journal.receive();
    ASSERT_TRUE(signpost);
    EXPECT_EQ(parse(*signpost).at("SIGNPOST_TYPE"), "begin");
}

TEST_F(JournalLogSinkTest, WithoutAJournalEverythingIsDroppedQuietly) {
    // Nothing is bound at the path. The sink reports it unreachable, with signposts off, and
    // logging a hundred entries must not throw.
    JournalLogSink sink(socketPath_);
    EXPECT_FALSE(sink.isReachable());
    EXPECT_FALSE(sink.signpostsEnabled());
    for (int index = 0; index < 100; ++index) {
        sink.log(OSLogEntry{"s", "c", OSLogType::info, "lost"});
    }
}

TEST_F(JournalLogSinkTest, AJournalThatStartsLaterIsFoundAtTheNextProbe) {
    // The sink starts before anything listens. The loop then polls for up to five seconds until
    // the sink notices the new socket.
    JournalLogSink sink(socketPath_, 64, 10ms);
    ASSERT_FALSE(sink.isReachable());
    FakeJournal journal(socketPath_);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!sink.isReachable() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(sink.isReachable());
    sink.log(OSLogEntry{"s", "c", OSLogType::info, "found"});
    const auto entry = journal.receive();
    ASSERT_TRUE(entry);
    EXPECT_EQ(parse(*entry).at("MESSAGE"), "found");
}

TEST_F(JournalLogSinkTest, AJournalThatDoesNotReadNeverBlocksTheCaller) {
    FakeJournal journal(socketPath_);
    // Twenty thousand 200-byte entries go to a journal that reads nothing until the sink is gone.
    // Reaching the end of the block shows the caller never blocked, and receiving fewer than were
    // sent shows that some never reached the socket.
    constexpr int kEntries = 20000;
    {
        JournalLogSink sink(socketPath_, 64);
        for (int index = 0; index < kEntries; ++index) {
            sink.log(OSLogEntry{"s", "c", OSLogType::info, std::string(200, 'x')});
        }
    } // joins the sender, which must not hang on the full socket
    const std::size_t received = journal.drainAvailable();
    EXPECT_GT(received, 0u);
    EXPECT_LT(received, static_cast<std::size_t>(kEntries));
}

} // namespace
} // namespace platform
