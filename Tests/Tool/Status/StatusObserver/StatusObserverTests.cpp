#include "Cache/AvatarViewModel.hpp"
#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Status/StatusObserver.hpp"
#include "Tests/Fixtures/NotificationPeer/PeerProcess.hpp"
#include "Tests/Fixtures/NotificationPeer/ProgramRuntimeFolder.hpp"
#include "Tests/Support/FakeMachineModel.hpp"
#include "Tests/Support/ManualClock.hpp"
#include "Tests/Tool/Cache/CacheTestSupport.hpp"
#include "Tests/Tool/Status/StatusTestSupport.hpp"

#include <atomic>

namespace status {
namespace {

using namespace std::chrono_literals;
using cachetest::ValueRecorder;
using statustest::StatusHarness;
using A = AuthStatus::Status;
using OptionalName = std::optional<std::string>;

// Records whom the observer asked to load an avatar, and downloads nothing (the view model's own loads are tested
// with the cache).
class RecordingAvatarViewModel final : public cache::AvatarViewModel {
public:
    using AvatarViewModel::AvatarViewModel;
    void loadAvatar(std::optional<std::string> user) override {
        const std::lock_guard lock(mutex_);
        users_.push_back(std::move(user));
    }
    std::vector<OptionalName> users() const {
        const std::lock_guard lock(mutex_);
        return users_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<OptionalName> users_;
};

std::string traceLine(const char* status, const char* user) {
    return std::string("StatusObserver.updateAuthStatus: 已更新状态为 ") + status + ", username: " + user;
}

// An observer on a Status actor of fakes, a manual clock, a machine of the test's model and a main queue of the
// test. The actor's distributed posts go to `distributed_`, which the observer watches; the observer's own local
// centre is `local_`, where the test posts.
class StatusObserverTest : public ::testing::Test {
protected:
    StatusObserverTest() : StatusObserverTest(std::make_unique<platform::NotificationCenter>()) {}
    explicit StatusObserverTest(std::unique_ptr<platform::NotificationCenter> distributed)
        : distributedCentre_(std::move(distributed)) {}

    ~StatusObserverTest() override {
        main_.run([&] {
            auth_.stop();
            ax_.stop();
            willChange_.cancel();
        });
        main_.stop();
    }

    void start(std::optional<std::string> model = std::nullopt) {
        machine_.setModel(std::move(model));
        main_.run([&] {
            observer_ = StatusObserver::make(fakes_.environment({.clock = &clock_,
                                                                 .standardOutput = &output_,
                                                                 .notificationCenter = &local_,
                                                                 .distributedNotificationCenter = &distributed_,
                                                                 .machineModel = &machine_}),
                                             harness_.status, avatars_, main_.executor());
            // Before the start task runs: it is queued behind this.
            auth_.start(observer_->authStatusPublisher());
            ax_.start(observer_->observedAXStatusPublisher());
            willChange_ = observer_->objectWillChange().sink([this] { ++willChangeCount_; });
        });
        ASSERT_TRUE(output_.waitForLines(1));
        ASSERT_TRUE(ax_.waitForValues(2));
        settle();
    }

    // Lets the main queue run what it has queued and what that queues in turn (hops to the actor are awaited by
    // waiting for their effects instead).
    void settle() {
        for (int round = 0; round < 20; ++round) {
            main_.run([] {});
        }
    }

    void postFromMain(platform::NotificationCenter& centre, const std::string& name, int times = 1) {
        main_.run([&] {
            for (int index = 0; index < times; ++index) {
                centre.post(name);
            }
        });
    }

    int providerQueries() const { return harness_.fakeProvider->loggedInQueries(); }

    cachetest::MainQueueThread main_;
    platform::NotificationCenter local_;
    std::unique_ptr<platform::NotificationCenter> distributedCentre_;
    platform::NotificationCenter& distributed_ = *distributedCentre_;
    StatusHarness harness_{nullptr, &distributed_};
    platform::ManualClock clock_;
    platform::FakeMachineModel machine_;
    cachetest::AvatarWorld avatarWorld_;
    RecordingAvatarViewModel avatars_{avatarWorld_.cache, main_.executor()};
    cachetest::WaitingTraceSink output_;
    platform::test::TestEnvironment fakes_;
    std::shared_ptr<StatusObserver> observer_;
    ValueRecorder<AuthStatus> auth_;
    ValueRecorder<ObservedAXStatus> ax_;
    platform::Cancellable willChange_;
    std::atomic<int> willChangeCount_{0};
};

TEST_F(StatusObserverTest, StartsWithAnUnknownSignInAndAsksForTheAvatarOfNobody) {
    start();
    EXPECT_EQ(output_.lines(), std::vector<std::string>{traceLine("unknown", "nil")});
    EXPECT_EQ(auth_.values(), (std::vector<AuthStatus>{AuthStatus(A::unknown), AuthStatus(A::unknown)}));
    EXPECT_EQ(avatars_.users(), std::vector<OptionalName>{std::nullopt});
    // Trusted, and no Xcode running.
    EXPECT_EQ(ax_.values(), (std::vector<ObservedAXStatus>{ObservedAXStatus::unknown, ObservedAXStatus::trusted}));
    main_.run([&] {
        EXPECT_EQ(observer_->authStatus(), AuthStatus(A::unknown));
        EXPECT_EQ(observer_->zorqStatus(), ZorqStatus(ZorqStatus::Status::unknown, false, ""));
        EXPECT_EQ(observer_->observedAXStatus(), ObservedAXStatus::trusted);
    });
    EXPECT_EQ(willChangeCount_, 2);
}

TEST_F(StatusObserverTest, ASignInTheActorAcceptedIsPublishedWithTheUsersAvatar) {
    start();
    statustest::await([&] { return harness_.status.updateBroadcastAuthStatus(A::loggedIn, "ada", std::nullopt); });
    ASSERT_TRUE(output_.waitForLines(2));
    EXPECT_EQ(output_.lines().back(), traceLine("loggedIn", "ada"));
    ASSERT_TRUE(auth_.waitForValues(3));
    EXPECT_EQ(auth_.values().back(), AuthStatus(A::loggedIn, "ada"));
    settle();
    EXPECT_EQ(avatars_.users(), (std::vector<OptionalName>{std::nullopt, "ada"}));
}

TEST_F(StatusObserverTest, ARefreshOfEqualValuesStillAnnouncesEveryAssignment) {
    start();
    const int announced = willChangeCount_;
    // The local centre's notification refreshes both the sign-in and the accessibility state.
    postFromMain(local_, StatusHarness::serviceStatusDidChange);
    ASSERT_TRUE(output_.waitForLines(2));
    ASSERT_TRUE(auth_.waitForValues(3));
    ASSERT_TRUE(ax_.waitForValues(3));
    settle();
    EXPECT_EQ(willChangeCount_, announced + 2);
    EXPECT_EQ(auth_.values()[2], auth_.values()[1]);
    EXPECT_EQ(ax_.values()[2], ObservedAXStatus::trusted);
    EXPECT_EQ(output_.lines(), (std::vector<std::string>{traceLine("unknown", "nil"), traceLine("unknown", "nil")}));
    main_.run([&] { EXPECT_EQ(observer_->zorqStatus(), ZorqStatus(ZorqStatus::Status::unknown, false, "")); });
}

TEST_F(StatusObserverTest, TheAccessibilityStateFollowsTheActor) {
    start();
    harness_.trust.setTrusted(false);
    postFromMain(local_, StatusHarness::serviceStatusDidChange);
    ASSERT_TRUE(ax_.waitForValues(3));
    EXPECT_EQ(ax_.values()[2], ObservedAXStatus::unknown);
    // The distributed sign-in notification refreshes the sign-in state only.
    ASSERT_TRUE(output_.waitForLines(2));
    postFromMain(distributed_, StatusHarness::authStatusDidChange);
    ASSERT_TRUE(output_.waitForLines(3));
    settle();
    EXPECT_EQ(ax_.values().size(), 3u);
}

TEST_F(StatusObserverTest, OnAnIntelMacARefreshWithinASecondOfTheLastWaits800Milliseconds) {
    start("Intel Mac");
    ASSERT_EQ(clock_.sleeperCount(), 0u); // the first refresh follows 1970
    const int queries = providerQueries();

    clock_.advance(500ms);
    postFromMain(distributed_, StatusHarness::authStatusDidChange);
    ASSERT_TRUE(clock_.waitForSleepers(1));
    clock_.advance(799ms);
    settle();
    EXPECT_EQ(output_.lines().size(), 1u);
    EXPECT_EQ(providerQueries(), queries); // nothing read yet
    clock_.advance(1ms);
    ASSERT_TRUE(output_.waitForLines(2));

    // A full second after that refresh completed: no wait.
    clock_.advance(1s);
    postFromMain(distributed_, StatusHarness::authStatusDidChange);
    ASSERT_TRUE(output_.waitForLines(3));
    EXPECT_EQ(clock_.sleeperCount(), 0u);
    settle();
    EXPECT_EQ(auth_.values().size(), 4u);
}

// What makes the next refresh rapid is how long ago the last one completed, not when it was asked: a refresh asked
// 5 seconds after the one before, which then took 5 seconds to read, is followed 0.5 seconds later by one that waits.
TEST_F(StatusObserverTest, TheLastRefreshTimeIsTakenWhenTheRefreshCompletes) {
    start("Intel Mac");
    clock_.advance(5s);
    harness_.fakeProvider->holdNextQuery();
    postFromMain(distributed_, StatusHarness::authStatusDidChange);
    ASSERT_TRUE(harness_.fakeProvider->waitUntilHeld());
    EXPECT_EQ(clock_.sleeperCount(), 0u); // five seconds after the last: not rapid
    clock_.advance(5s);
    harness_.fakeProvider->release();
    ASSERT_TRUE(output_.waitForLines(2));

    clock_.advance(500ms);
    postFromMain(distributed_, StatusHarness::authStatusDidChange);
    ASSERT_TRUE(clock_.waitForSleepers(1)) << "the refresh 0.5 s after the last completed did not wait";
    settle();
    EXPECT_EQ(output_.lines().size(), 2u);
    clock_.advance(800ms);
    ASSERT_TRUE(output_.waitForLines(3));
}

TEST_F(StatusObserverTest, OnOtherMachinesNoRefreshWaits) {
    start("Standard PC (Q35 + ICH9, 2009)");
    for (int round = 2; round <= 4; ++round) {
        clock_.advance(100ms);
        postFromMain(distributed_, StatusHarness::authStatusDidChange);
        ASSERT_TRUE(output_.waitForLines(round));
        EXPECT_EQ(clock_.sleeperCount(), 0u);
    }
}

TEST_F(StatusObserverTest, ANewerRequestStopsAnOlderRefreshThatIsStillAsleep) {
    start("Intel Mac");
    const int queries = providerQueries();
    clock_.advance(100ms);
    postFromMain(distributed_, StatusHarness::authStatusDidChange);
    ASSERT_TRUE(clock_.waitForSleepers(1));
    postFromMain(distributed_, StatusHarness::authStatusDidChange);
    settle();
    EXPECT_EQ(clock_.sleeperCount(), 1u); // the older one woke to its cancellation and ended
    clock_.advance(800ms);
    ASSERT_TRUE(output_.waitForLines(2));
    settle();
    statustest::await([&] { return harness_.status.getAXStatus(); }); // whatever was on its way to the actor is through
    settle();
    EXPECT_EQ(output_.lines().size(), 2u);
    EXPECT_EQ(auth_.values().size(), 3u);
    EXPECT_EQ(providerQueries(), queries + 2); // one refresh read the status: getAuthStatus and getStatus
}

TEST_F(StatusObserverTest, TwoRequestsInOneTurnAssignOnce) {
    start();
    const int queries = providerQueries();
    // Both notifications are queued before either block runs.
    postFromMain(distributed_, StatusHarness::authStatusDidChange, 2);
    ASSERT_TRUE(output_.waitForLines(2));
    settle();
    statustest::await([&] { return harness_.status.getAXStatus(); });
    settle();
    EXPECT_EQ(output_.lines().size(), 2u);
    EXPECT_EQ(auth_.values().size(), 3u);
    EXPECT_EQ(providerQueries(), queries + 2);
    EXPECT_EQ(avatars_.users().size(), 2u);
}

TEST_F(StatusObserverTest, AnObserverThatIsGoneIgnoresNotifications) {
    start();
    main_.run([&] {
        auth_.stop();
        ax_.stop();
        willChange_.cancel();
        observer_.reset();
    });
    postFromMain(local_, StatusHarness::serviceStatusDidChange);
    postFromMain(distributed_, StatusHarness::authStatusDidChange);
    settle();
    EXPECT_EQ(output_.lines().size(), 1u);
}

// The observer's distributed centre is the user's, in this program's private runtime folder, where another process
// posts.
class StatusObserverAcrossProcessesTest : public StatusObserverTest {
protected:
    StatusObserverAcrossProcessesTest()
        : StatusObserverTest(std::make_unique<platform::DistributedNotificationCenter>(
              notificationpeer::ProgramRuntimeFolder::path() + "/xpc/notifications")) {}

    // Has another process post the name, and returns once this process has heard it on the main queue, after the
    // observer's own blocks for it (registered earlier) have run.
    void postFromAnotherProcess(const std::string& name) {
        std::mutex mutex;
        std::condition_variable changed;
        bool heard = false;
        const auto marker = main_.run([&] {
            return distributed_.addObserver(name, main_.executor(), [&](const platform::Notification&) {
                {
                    const std::lock_guard lock(mutex);
                    heard = true;
                }
                changed.notify_all();
            });
        });
        notificationpeer::PeerProcess poster(notificationpeer::ProgramRuntimeFolder::path(), {"post", name});
        EXPECT_EQ(poster.wait(), 0);
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, cachetest::safetyNet, [&] { return heard; })) << name << " was not heard";
        lock.unlock();
        main_.run([&] { distributed_.removeObserver(marker); });
    }
};

// Another process's broadcast reaches the observer through the sign-in notification alone: the distributed
// serviceStatusDidChange is not listened to (this process's own centre carries that name), so it refreshes nothing.
TEST_F(StatusObserverAcrossProcessesTest, OnlyAnotherProcesssSignInNotificationRefreshesAndOnlyTheSignIn) {
    start();
    const struct {
        const char* name;
        bool refreshesSignIn;
    } cases[] = {
        {StatusHarness::serviceStatusDidChange, false},
        {StatusHarness::authStatusDidChange, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t lines = output_.lines().size();
        const std::size_t axValues = ax_.values().size();
        postFromAnotherProcess(c.name);
        if (c.refreshesSignIn) {
            ASSERT_TRUE(output_.waitForLines(lines + 1));
        }
        settle();
        statustest::await([&] { return harness_.status.getAXStatus(); }); // whatever was on its way is through
        settle();
        EXPECT_EQ(output_.lines().size(), lines + (c.refreshesSignIn ? 1 : 0));
        EXPECT_EQ(ax_.values().size(), axValues);
    }
}

TEST(StatusObserverIntelTest, OnlyAModelNameContainingIntelAsWrittenIsAnIntelMac) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"MacBookPro16,1 Intel", true}, {"Intel", true}, {"intel", false}, {"Mac14,2", false}, {"", false},
        {std::nullopt, false},
    };
    for (const auto& [model, intel] : cases) {
        platform::FakeMachineModel machine(model);
        EXPECT_EQ(StatusObserver::isIntelMac(machine), intel) << model.value_or("(none)");
    }
}

} // namespace
} // namespace status
