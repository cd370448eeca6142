/*
 * Sends one echo call from a child process to a listener in each of four ways: by socket path or
 * through an endpoint, and as the same user or as another user. callFromChild reports whether the
 * call was answered or the connection closed without an answer. A peer of another user must be
 * closed before the delegate is offered the connection, and before the service sees any call.
 */
#include "Tests/Platform/XPC/XPCTestSupport.hpp"

#include <gtest/gtest.h>

namespace {

using namespace platform::xpc;
using namespace xpctest;

class PeerCheckTest : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(PeerCheckTest, APeerOfAnotherUserIsClosedBeforeAnythingOfItIsRead) {
    const auto [throughEndpoint, otherUser] = GetParam();
    if (!runningAsRoot()) {
        GTEST_SKIP() << "needs root to run a peer as another user";
    }
    TemporaryRuntimeDirectory runtime;
    const StartedListener started(throughEndpoint);
    const auto& [delegate, listener, endpoint] = started;
    const std::string path = runtime.serviceDirectory() + "/svc";
    // Only the by-name case needs the folders opened. Mode 0711 lets the other user pass through
    // without listing, and 0777 on the socket lets it connect, so a refusal can only come from the
    // peer check.
    if (!throughEndpoint) {
        // The folder stays ours alone in production; only this test opens it so that the other user can knock.
        ASSERT_TRUE(setModes({runtime.path(), runtime.serviceDirectory()}, 0711));
        ASSERT_TRUE(setModes({path}, 0777));
    }
    const std::vector<std::uint8_t> frame = callFrame(1, "echo:withReply:", {"let me in"});

    // A descriptor of -1 is what is passed when the call goes by name; std::nullopt leaves the
    // child as the test's own user.
    const int result = callFromChild(path, throughEndpoint ? endpoint.nativeHandle() : -1, frame,
                                     otherUser ? std::optional<unsigned>(nobodyUser) : std::nullopt);
    if (otherUser) {
        EXPECT_EQ(result, closedWithoutAnswer);
        EXPECT_EQ(delegate->offered(), 0);
    } else {
        EXPECT_EQ(result, answered);
        EXPECT_EQ(delegate->offered(), 1);
    }
    EXPECT_EQ(delegate->service->calls(), otherUser ? 0 : 1);
    listener.invalidate();
}

INSTANTIATE_TEST_SUITE_P(ByNameAndThroughAnEndpoint, PeerCheckTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()), [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "Endpoint" : "Name") +
                                    (std::get<1>(info.param) ? "OtherUser" : "SameUser");
                         });

} // namespace
