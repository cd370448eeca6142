/*
 * Checks the log handle and the signposter against a RecordingLogSink shared within each test. Log
 * entries must keep the handle's subsystem and category and the text exactly as given, and
 * signpost identifiers must be unique and nonzero. Intervals must report a second end, stay open
 * while signposts are disabled, and leave events unaffected. A handle made with no sink accepts
 * calls and drops them.
 */
#include "Platform/OSLog/OSLog.hpp"
#include "Platform/OSLog/OSSignposter.hpp"
#include "Tests/Support/RecordingLogSink.hpp"

#include <gtest/gtest.h>

#include <set>

namespace platform {
namespace {

using Entry = RecordingLogSink::Entry;
using Signpost = RecordingLogSink::Signpost;

class OSLogTest : public testing::Test {
protected:
    std::shared_ptr<RecordingLogSink> sink_ = std::make_shared<RecordingLogSink>();
    OSLog log_{"dev.example.subsystem", "Category", sink_};
};

TEST_F(OSLogTest, EntriesCarryHandleTypeAndTheMessageUnchanged) {
    log_.log(OSLogType::debug, "one");
    log_.log(OSLogType::info, "two\nlines");
    // A copied handle writes to the same sink with the same subsystem and category.
    const OSLog copy = log_;
    // Format-like text such as %{private}@ and non-ASCII characters pass through without being
    // interpreted.
    copy.log(OSLogType::error, "caf\u00e9 \u2019%{private}@");
    EXPECT_EQ(
        sink_->entries(),
        (std::vector<Entry>{{"dev.example.subsystem", "Category", OSLogType::debug, "one"},
                            {"dev.example.subsystem", "Category", OSLogType::info, "two\nlines"},
                            {"dev.example.subsystem", "Category", OSLogType::error, "caf\u00e9 \u2019%{private}@"}}));
}

TEST_F(OSLogTest, SignpostIdentifiersAreUniqueAndNeverZero) {
    std::set<std::uint64_t> seen;
    for (int index = 0; index < 1000; ++index) {
        const OSSignpostID id(log_);
        // Neither zero nor the value with all bits set may appear, and 1000 distinct entries in
        // the set show there were no repeats.
        EXPECT_NE(id.rawValue, 0u);
        EXPECT_NE(id.rawValue, ~std::uint64_t{0});
        seen.insert(id.rawValue);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST_F(OSLogTest, AnIntervalEndedTwiceReportsTheSecondEnd) {
    const OSSignposter signposter(log_);
    const OSSignpostID id = signposter.makeSignpostID();
    const auto state = signposter.beginInterval("load", id);
    EXPECT_TRUE(state->isOpen());
    signposter.endInterval("load", *state);
    EXPECT_FALSE(state->isOpen());
    // The second end on a closed state is still emitted, with an error text as its message.
    signposter.endInterval("load", *state);
    const auto sub = "dev.example.subsystem";
    EXPECT_EQ(sink_->signposts(),
              (std::vector<Signpost>{{sub, "Category", OSSignpostType::intervalBegin, "load", id.rawValue, ""},
                                     {sub, "Category", OSSignpostType::intervalEnd, "load", id.rawValue, ""},
                                     {sub, "Category", OSSignpostType::intervalEnd, "load", id.rawValue,
                                      "[Error] Interval already ended"}}));
}

TEST_F(OSLogTest, DisabledSignpostsEmitNothingAndLeaveTheIntervalOpen) {
    // While signposts are disabled, an end does not close the state, so the interval is still open
    // when signposts are turned back on.
    sink_->setSignpostsEnabled(false);
    const OSSignposter signposter(log_);
    const OSSignpostID id = signposter.makeSignpostID();
    const auto state = signposter.beginInterval("load", id);
    EXPECT_TRUE(state->isOpen());
    signposter.endInterval("load", *state);
    signposter.emitEvent("load", id, "ignored");
    EXPECT_TRUE(state->isOpen());
    EXPECT_TRUE(sink_->signposts().empty());

    // Enabled later, the first end is a normal one.
    sink_->setSignpostsEnabled(true);
    signposter.endInterval("load", *state);
    ASSERT_EQ(sink_->signposts().size(), 1u);
    // This first recorded end has an empty message, because the earlier, disabled end did not
    // count.
    EXPECT_EQ(sink_->signposts()[0].message, "");
}

TEST_F(OSLogTest, EventsIgnoreTheIntervalState) {
    const OSSignposter signposter(log_);
    const OSSignpostID id = signposter.makeSignpostID();
    const auto state = signposter.beginInterval("load", id);
    signposter.emitEvent("load", id, "before");
    signposter.endInterval("load", *state);
    signposter.emitEvent("load", id, "after");
    const auto signposts = sink_->signposts();
    // The order is begin, event, end, event, so indices 1 and 3 are the events on either side of
    // the end.
    ASSERT_EQ(signposts.size(), 4u);
    EXPECT_EQ(signposts[1].type, OSSignpostType::event);
    EXPECT_EQ(signposts[1].message, "before");
    EXPECT_EQ(signposts[3].type, OSSignpostType::event);
    EXPECT_EQ(signposts[3].message, "after");
}

TEST(OSLog, AHandleWithoutSinkDropsEverything) {
    const OSLog log("s", "c", nullptr);
    log.log(OSLogType::info, "nowhere");
    // signpostsEnabled is false when there is no sink.
    EXPECT_FALSE(log.signpostsEnabled());
}

} // namespace
} // namespace platform
