#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Tests/Fixtures/NotificationPeer/PeerProcess.hpp"
#include "Tests/Fixtures/NotificationPeer/ProgramRuntimeFolder.hpp"
#include "Tests/Tool/Status/StatusTestSupport.hpp"

#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

namespace status {
namespace {

using notificationpeer::PeerProcess;
using statustest::await;
using statustest::StatusHarness;

// Another process of the user observes the default distributed centre of a private runtime folder (a short one:
// socket paths are limited to 107 bytes); the actor under test posts to the same folder.
class StatusBroadcastTest : public ::testing::Test {
protected:
    StatusBroadcastTest() {
        char pattern[] = "/tmp/qs.XXXXXX";
        runtime_ = ::mkdtemp(pattern);
        ::mkdir((runtime_ + "/xpc").c_str(), 0700);
        distributed_.emplace(runtime_ + "/xpc/notifications");
    }
    ~StatusBroadcastTest() override { std::system(("rm -rf " + runtime_).c_str()); }

    std::string runtime_;
    std::optional<platform::DistributedNotificationCenter> distributed_;
};

TEST_F(StatusBroadcastTest, AnotherProcessHearsBothDistributedNotificationsOfABroadcastInOrder) {
    PeerProcess observer(runtime_,
                         {"observe", StatusHarness::serviceStatusDidChange, StatusHarness::authStatusDidChange});
    ASSERT_EQ(observer.readLine(), "ready");
    StatusHarness harness(nullptr, &*distributed_);
    Status& status = harness.status;

    await([&] { return status.updateAXStatus(ObservedAXStatus::notTrusted); });
    await([&] { return status.updateBroadcastAuthStatus(AuthStatus::Status::loggedIn, "ada", std::nullopt); });
    for (int broadcast = 0; broadcast < 2; ++broadcast) {
        EXPECT_EQ(observer.readLine(), StatusHarness::serviceStatusDidChange);
        EXPECT_EQ(observer.readLine(), StatusHarness::authStatusDidChange);
    }
    // The process's own centre got its one post of each broadcast.
    EXPECT_EQ(harness.posts(),
              (std::vector<std::string>{StatusHarness::localPost(StatusHarness::serviceStatusDidChange),
                                        StatusHarness::localPost(StatusHarness::serviceStatusDidChange)}));
}

TEST_F(StatusBroadcastTest, AnObserverThatDiedLeavesNothingThatBreaksLaterBroadcasts) {
    {
        PeerProcess crashed(runtime_, {"observe", StatusHarness::serviceStatusDidChange});
        ASSERT_EQ(crashed.readLine(), "ready");
        crashed.kill();
    }
    PeerProcess alive(runtime_, {"observe", StatusHarness::serviceStatusDidChange});
    ASSERT_EQ(alive.readLine(), "ready");
    const std::string folder = runtime_ + "/xpc/notifications";
    ASSERT_EQ(platform::FileSystem::contentsOfDirectory(folder).size(), 2u);

    StatusHarness harness(nullptr, &*distributed_);
    Status& status = harness.status;
    for (int round = 0; round < 3; ++round) {
        await([&] { return status.updateZorqStatus(ZorqStatus::Status::normal, false, ""); });
        EXPECT_EQ(alive.readLine(), StatusHarness::serviceStatusDidChange);
    }
    EXPECT_EQ(platform::FileSystem::contentsOfDirectory(folder).size(), 1u);
}

// The process-wide actor as the product makes it: its broadcast reaches another process of the user through the
// default distributed centre, and the process's own default centre gets the local post (and nothing more). The
// program's runtime folder is private to it, so nobody else hears.
TEST(StatusStandardWiringTest, TheSharedActorsBroadcastReachesAnotherProcessAndThisProcesssOwnCentre) {
    PeerProcess peer(notificationpeer::ProgramRuntimeFolder::path(),
                     {"observe", StatusHarness::serviceStatusDidChange, StatusHarness::authStatusDidChange});
    ASSERT_EQ(peer.readLine(), "ready");
    std::mutex mutex;
    std::vector<std::string> heardHere;
    platform::NotificationCenter& local = platform::NotificationCenter::defaultCenter();
    const auto observer = local.addObserver(std::nullopt, std::nullopt, [&](const platform::Notification& n) {
        const std::lock_guard lock(mutex);
        heardHere.push_back(n.name);
    });

    await([] { return Status::shared().updateZorqStatus(ZorqStatus::Status::normal, false, ""); });
    EXPECT_EQ(peer.readLine(), StatusHarness::serviceStatusDidChange);
    EXPECT_EQ(peer.readLine(), StatusHarness::authStatusDidChange);
    local.removeObserver(observer);
    const std::lock_guard lock(mutex);
    EXPECT_EQ(heardHere, std::vector<std::string>{StatusHarness::serviceStatusDidChange});
}

} // namespace
} // namespace status
