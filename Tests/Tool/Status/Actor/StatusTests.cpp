/*
 * Tests the Status actor, which keeps the stored sign-in, extension, accessibility and quota state
 * and answers with a summary built from that state. It also asks the harness's fake sign-in
 * provider and trust query while a stored state is still unknown. Each operation runs through
 * await on a StatusHarness. Broadcasts are counted through posts, and traces go to output lines or
 * to the service log. Other tests check that a suspended extension check lets other operations
 * run, that the current user is one value for the whole process and safe to read on any thread,
 * and that Status::shared returns a single instance.
 */
#include "Platform/Runtime/FirstEvent.hpp"
#include "Tests/Tool/Status/StatusTestSupport.hpp"

#include <future>
#include <limits>
#include <thread>

namespace status {
namespace {

using statustest::await;
using statustest::StatusHarness;
using A = AuthStatus::Status;
using E = ExtensionPermissionStatus;
using X = ObservedAXStatus;

constexpr const char* enableOrRestart = "Enable accessibility or restart Quillon";
constexpr const char* enableInPreferences = "Enable accessibility in system preferences";

// One row of the summary: the stored states and what the system and the provider answer, then the summary expected.
struct SummaryCase {
    // Label passed to SCOPED_TRACE so that a failing row names itself.
    const char* what;
    A storedAuth;
    std::optional<std::string> storedName;
    // Whether the fake provider is signed in before the summary is asked.
    bool providerSignedIn;
    E extension;
    bool xcodeRunning;
    // What the harness's trust query answers for the system's accessibility permission.
    bool trusted;
    X ax;

    std::string icon;
    A authStatus;
    std::optional<std::string> userName;
    std::string message;
    bool link;
    // Expected: whether getStatus itself raised the provider's query count.
    bool providerAsked;
    // Expected: whether getStatus itself asked the trust query.
    bool trustAsked;
};

TEST(StatusSummaryTest, TheSummaryFollowsItsTable) {
    const std::vector<SummaryCase> cases = {
        // Sign-in part, from the stored state; the provider only while it is unknown.
        {"fresh, nobody signed in", A::unknown, std::nullopt, false, E::unknown, false, true, X::unknown, "MenuBarIcon",
         A::notLoggedIn, std::nullopt, "", false, true, true},
        {"unknown, provider signed in", A::unknown, std::nullopt, true, E::disabled, false, true, X::unknown,
         "MenuBarIcon", A::loggedIn, "carol", "", false, true, true},
        {"unknown, nobody signed in, extension unavailable", A::unknown, std::nullopt, false, E::unavailable, false,
         true, X::unknown, "MenuBarErrorIcon", A::notLoggedIn, std::nullopt, "", false, true, true},
        {"signed out wins over everything", A::notLoggedIn, std::nullopt, true, E::enabled, false, true, X::trusted,
         "MenuBarErrorIcon", A::notLoggedIn, std::nullopt, "", false, false, true},
        {"signed out with Xcode and no permission", A::notLoggedIn, std::nullopt, true, E::disabled, true, false,
         X::notTrusted, "MenuBarErrorIcon", A::notLoggedIn, std::nullopt, enableInPreferences, true, false, false},
        {"not authorized wins over a disabled extension", A::notAuthorized, "bob", false, E::disabled, false, true,
         X::unknown, "MenuBarInactiveIcon", A::notAuthorized, "bob", "", false, false, true},
        {"signed in, extension disabled", A::loggedIn, "ada", false, E::disabled, false, true, X::unknown,
         "MenuBarErrorIcon", A::loggedIn, "ada", "", false, false, true},
        // Accessibility part: the system's answer when Xcode does not run, else the stored state.
        {"signed in, Xcode running, accessibility unknown", A::loggedIn, "ada", false, E::enabled, true, true,
         X::unknown, "MenuBarErrorIcon", A::loggedIn, "ada", enableOrRestart, true, false, false},
        {"Xcode running, not trusted", A::loggedIn, "ada", false, E::unknown, true, true, X::notTrusted,
         "MenuBarErrorIcon", A::loggedIn, "ada", enableInPreferences, true, false, false},
        {"Xcode running, stored trusted", A::loggedIn, "ada", false, E::enabled, true, false, X::trusted, "MenuBarIcon",
         A::loggedIn, "ada", "", false, false, false},
        {"no Xcode, system not trusted, stored trusted", A::loggedIn, "ada", false, E::enabled, false, false,
         X::trusted, "MenuBarIcon", A::loggedIn, "ada", "", false, false, true},
        {"no Xcode, system not trusted, stored unknown", A::loggedIn, std::nullopt, false, E::enabled, false, false,
         X::unknown, "MenuBarErrorIcon", A::loggedIn, std::nullopt, enableOrRestart, true, false, true},
        {"the message describes accessibility even under a sign-in icon", A::notAuthorized, std::nullopt, false,
         E::enabled, true, true, X::notTrusted, "MenuBarInactiveIcon", A::notAuthorized, std::nullopt,
         enableInPreferences, true, false, false},
    };
    // Each row gets a fresh harness, so no state leaks from one row to the next.
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.what);
        StatusHarness harness;
        if (c.providerSignedIn) {
            harness.fakeProvider->signIn("carol");
        }
        harness.trust.setTrusted(c.trusted);
        if (c.xcodeRunning) {
            harness.runXcode();
        }
        Status& status = harness.status;
        // An unknown stored state is the actor's starting state, so setting it is skipped rather
        // than sent as an update.
        if (c.storedAuth != A::unknown) {
            await([&] { return status.updateBroadcastAuthStatus(c.storedAuth, c.storedName, std::nullopt); });
        }
        await([&] { return status.updateExtensionStatus(c.extension); });
        await([&] { return status.updateAXStatus(c.ax); });
        // Counts are taken after setup, so the comparison below sees only the queries made by
        // getStatus.
        const int providerQueries = harness.fakeProvider->loggedInQueries();
        const int trustQueries = harness.trust.queryCount();

        const StatusResponse summary = await([&] { return status.getStatus(); });
        EXPECT_EQ(summary.icon().name, c.icon);
        EXPECT_EQ(summary.authStatus(), c.authStatus);
        EXPECT_EQ(summary.userName(), c.userName);
        EXPECT_EQ(summary.message(), std::optional<std::string>(c.message));
        // The settings link is present exactly when the row expects it, and absent otherwise.
        EXPECT_EQ(summary.url(), c.link ? std::optional<std::string>(Status::accessibilitySettingsURL) : std::nullopt);
        EXPECT_EQ(summary.extensionStatus(), c.extension);
        EXPECT_FALSE(summary.inProgress());
        EXPECT_EQ(summary.zorqMessage(), "");
        EXPECT_EQ(summary.quotaInfo(), std::nullopt);
        EXPECT_EQ(harness.fakeProvider->loggedInQueries() > providerQueries, c.providerAsked);
        EXPECT_EQ(harness.trust.queryCount() > trustQueries, c.trustAsked);
    }
}

// A fresh actor's summary shows the normal icon and notLoggedIn, but its own stored sign-in state
// is still unknown. Nothing has been posted or logged yet.
TEST(StatusSummaryTest, AFreshActorLooksFineButItsOwnSignInStateStaysUnknown) {
    StatusHarness harness;
    Status& status = harness.status;
    const StatusResponse summary = await([&] { return status.getStatus(); });
    EXPECT_EQ(summary.icon(), StatusResponse::Icon{"MenuBarIcon"});
    EXPECT_EQ(summary.authStatus(), A::notLoggedIn);
    EXPECT_EQ(await([&] { return status.getAuthStatus(); }), A::unknown);
    EXPECT_TRUE(harness.posts().empty());
    EXPECT_TRUE(harness.output.lines().empty());
    EXPECT_TRUE(harness.serviceLog().empty());
}

// While the state is unknown, each call asks the provider again: two calls make two queries. Once
// notAuthorized is stored, the stored value is returned and the count stays at two.
TEST(StatusOperationsTest, GetAuthStatusAsksTheProviderOnlyWhileUnknownAndStoresNothing) {
    StatusHarness harness;
    Status& status = harness.status;
    harness.fakeProvider->signIn("ada");
    EXPECT_EQ(await([&] { return status.getAuthStatus(); }), A::loggedIn);
    EXPECT_EQ(await([&] { return status.getAuthStatus(); }), A::loggedIn);
    EXPECT_EQ(harness.fakeProvider->loggedInQueries(), 2);
    await([&] { return status.updateBroadcastAuthStatus(A::notAuthorized, "ada", std::nullopt); });
    EXPECT_EQ(await([&] { return status.getAuthStatus(); }), A::notAuthorized);
    EXPECT_EQ(harness.fakeProvider->loggedInQueries(), 2);
}

// With Xcode not running, a trusted system answer gives trusted. An untrusted answer falls back to
// the stored state, first unknown and then notTrusted. With Xcode running, only the stored state
// is returned and the trust query is never made.
TEST(StatusOperationsTest, GetAXStatusAsksTheSystemOnlyWhenXcodeDoesNotRun) {
    StatusHarness harness;
    Status& status = harness.status;
    EXPECT_EQ(await([&] { return status.getAXStatus(); }), X::trusted);
    harness.trust.setTrusted(false);
    EXPECT_EQ(await([&] { return status.getAXStatus(); }), X::unknown);
    await([&] { return status.updateAXStatus(X::notTrusted); });
    EXPECT_EQ(await([&] { return status.getAXStatus(); }), X::notTrusted);
    harness.trust.setTrusted(true);
    harness.runXcode();
    const int asked = harness.trust.queryCount();
    await([&] { return status.updateAXStatus(X::trusted); });
    EXPECT_EQ(await([&] { return status.getAXStatus(); }), X::trusted);
    await([&] { return status.updateAXStatus(X::notTrusted); });
    EXPECT_EQ(await([&] { return status.getAXStatus(); }), X::notTrusted);
    EXPECT_EQ(harness.trust.queryCount(), asked);
}

// Every update writes one output line, changed or not, but only the two changes are broadcast. The
// lines show the enum's raw values.
TEST(StatusOperationsTest, ExtensionUpdatesTraceEveryCallAndBroadcastOnlyChanges) {
    StatusHarness harness;
    Status& status = harness.status;
    await([&] { return status.updateExtensionStatus(E::unknown); });
    EXPECT_TRUE(harness.posts().empty());
    await([&] { return status.updateExtensionStatus(E::enabled); });
    EXPECT_EQ(harness.posts(), StatusHarness::broadcasts(1));
    await([&] { return status.updateExtensionStatus(E::enabled); });
    await([&] { return status.updateExtensionStatus(E::unavailable); });
    EXPECT_EQ(harness.posts(), StatusHarness::broadcasts(2));
    EXPECT_EQ(harness.output.lines(), (std::vector<std::string>{
                                          "Status.updateExtensionStatus: 状态未变化，仍为 -1",
                                          "Status.updateExtensionStatus: 更新状态从 -1 到 2",
                                          "Status.updateExtensionStatus: 状态未变化，仍为 2",
                                          "Status.updateExtensionStatus: 更新状态从 2 到 1",
                                      }));
    EXPECT_EQ(await([&] { return status.getExtensionStatus(); }), E::unavailable);
    // Reading the extension status writes one line to the service log.
    EXPECT_EQ(harness.serviceLog(), std::vector<std::string>{"Status.getExtensionStatus: 当前状态为 1"});
}

// The reset writes a service-log line and returns the state to unknown, but it broadcasts nothing.
TEST(StatusOperationsTest, ForceResetExtensionStatusLogsAndPostsNothing) {
    StatusHarness harness;
    Status& status = harness.status;
    await([&] { return status.updateExtensionStatus(E::disabled); });
    await([&] { return status.forceResetExtensionStatus(); });
    EXPECT_EQ(await([&] { return status.getExtensionStatus(); }), E::unknown);
    EXPECT_EQ(harness.posts(), StatusHarness::broadcasts(1)); // the update's only
    EXPECT_EQ(harness.serviceLog(), (std::vector<std::string>{
                                        "Status.forceResetExtensionStatus: 已强制重置扩展状态为unknown",
                                        "Status.getExtensionStatus: 当前状态为 -1",
                                    }));
}

TEST(StatusOperationsTest, AXUpdatesBroadcastOnlyChangesAndLogNothing) {
    StatusHarness harness;
    Status& status = harness.status;
    await([&] { return status.updateAXStatus(X::unknown); });
    EXPECT_TRUE(harness.posts().empty());
    await([&] { return status.updateAXStatus(X::notTrusted); });
    EXPECT_EQ(harness.posts(), StatusHarness::broadcasts(1));
    await([&] { return status.updateAXStatus(X::notTrusted); });
    EXPECT_EQ(harness.posts(), StatusHarness::broadcasts(1));
    EXPECT_TRUE(harness.output.lines().empty());
    EXPECT_TRUE(harness.serviceLog().empty());
}

// Each Zorq update is broadcast even when it is identical, and neither the summary's Zorq message
// nor inProgress changes.
TEST(StatusOperationsTest, ZorqUpdatesBroadcastEveryTimeAndChangeNothing) {
    StatusHarness harness;
    Status& status = harness.status;
    await([&] { return status.updateZorqStatus(ZorqStatus::Status::error, true, "down"); });
    await([&] { return status.updateZorqStatus(ZorqStatus::Status::error, true, "down"); });
    EXPECT_EQ(harness.posts(), StatusHarness::broadcasts(2));
    const StatusResponse summary = await([&] { return status.getStatus(); });
    EXPECT_EQ(summary.zorqMessage(), "");
    EXPECT_FALSE(summary.inProgress());
}

// Setting nullopt over nullopt is no change, and setting the same quota twice broadcasts once.
// After that, the two NaN updates and the final nullopt each count as a change: 1 + 2 + 1 = 4
// broadcasts.
TEST(StatusOperationsTest, QuotaUpdatesBroadcastOnlyChanges) {
    StatusHarness harness;
    Status& status = harness.status;
    HarrowbyWayfenQuotaInfo quota;
    quota.chat = {50.0f, false, true};
    quota.wayfenPlan = "free";
    await([&] { return status.updateQuotaInfo(std::nullopt); });
    EXPECT_TRUE(harness.posts().empty());
    await([&] { return status.updateQuotaInfo(quota); });
    await([&] { return status.updateQuotaInfo(quota); });
    EXPECT_EQ(harness.posts(), StatusHarness::broadcasts(1));
    EXPECT_EQ(await([&] { return status.getStatus(); }).quotaInfo(), quota);
    // A percentage that is not a number never equals the stored one: each such update is news.
    quota.completions.percentRemaining = std::numeric_limits<float>::quiet_NaN();
    await([&] { return status.updateQuotaInfo(quota); });
    await([&] { return status.updateQuotaInfo(quota); });
    await([&] { return status.updateQuotaInfo(std::nullopt); });
    EXPECT_EQ(harness.posts(), StatusHarness::broadcasts(4));
    EXPECT_EQ(await([&] { return status.getStatus(); }).quotaInfo(), std::nullopt);
    EXPECT_TRUE(harness.output.lines().empty());
    EXPECT_TRUE(harness.serviceLog().empty());
}

// Going from the unknown state to notLoggedIn counts as a change: it broadcasts once and logs the
// case name.
TEST(StatusAuthTest, AFirstSignedOutUpdateLogsTheCaseNameAndNil) {
    StatusHarness harness;
    Status& status = harness.status;
    await([&] { return status.updateBroadcastAuthStatus(A::notLoggedIn, std::nullopt, std::nullopt); });
    EXPECT_EQ(harness.posts(), StatusHarness::broadcasts(1));
    EXPECT_EQ(harness.serviceLog(),
              std::vector<std::string>{"Status.updateAuthStatus: 已更新状态为 notLoggedIn, username: nil"});
    EXPECT_EQ(Status::currentUser(), std::nullopt);
}

// Re-sending an identical record broadcasts nothing and logs nothing, yet it still resets the
// process-wide current user. A "" message differs from nullopt, so that update is broadcast and
// logged as the second line.
TEST(StatusAuthTest, OnlyAChangedRecordIsBroadcastButTheCurrentUserIsAlwaysTaken) {
    StatusHarness harness;
    StatusHarness other;
    Status& status = harness.status;
    await([&] { return status.updateBroadcastAuthStatus(A::loggedIn, "ada", std::nullopt); });
    EXPECT_EQ(Status::currentUser(), "ada");
    // The current user is one value for the whole process, whichever actor set it last.
    await([&] { return other.status.updateBroadcastAuthStatus(A::loggedIn, "bob", std::nullopt); });
    EXPECT_EQ(Status::currentUser(), "bob");
    await([&] { return status.updateBroadcastAuthStatus(A::loggedIn, "ada", std::nullopt); });
    EXPECT_EQ(Status::currentUser(), "ada");
    EXPECT_EQ(harness.posts(), StatusHarness::broadcasts(1));
    // An empty message is not an absent one.
    await([&] { return status.updateBroadcastAuthStatus(A::loggedIn, "ada", ""); });
    EXPECT_EQ(harness.posts(), StatusHarness::broadcasts(2));
    EXPECT_EQ(harness.serviceLog(), (std::vector<std::string>{
                                        "Status.updateAuthStatus: 已更新状态为 loggedIn, username: ada",
                                        "Status.updateAuthStatus: 已更新状态为 loggedIn, username: ada",
                                    }));
    const StatusResponse summary = await([&] { return status.getStatus(); });
    EXPECT_EQ(summary.userName(), "ada");
    EXPECT_EQ(summary.authStatus(), A::loggedIn);
}

// The reset broadcasts once, clears the current user and writes to output rather than to the
// service log.
TEST(StatusAuthTest, ForceResetSignsOutBroadcastsOnceAndForgetsTheCurrentUser) {
    StatusHarness harness;
    Status& status = harness.status;
    await([&] { return status.updateBroadcastAuthStatus(A::loggedIn, "ada", "welcome"); });
    await([&] { return status.forceResetAuthStatus(); });
    EXPECT_EQ(harness.posts(), StatusHarness::broadcasts(2));
    EXPECT_EQ(Status::currentUser(), std::nullopt);
    EXPECT_EQ(harness.output.lines(),
              std::vector<std::string>{"Status.forceResetAuthStatus: 已强制重置状态为 notLoggedIn"});
    EXPECT_EQ(await([&] { return status.getAuthStatus(); }), A::notLoggedIn);
    // The reset state is the record notLoggedIn without name or message: setting exactly that is no change.
    await([&] { return status.updateBroadcastAuthStatus(A::notLoggedIn, std::nullopt, std::nullopt); });
    EXPECT_EQ(harness.posts(), StatusHarness::broadcasts(2));
}

// Answers when the test tells it to, so that the actor is suspended in the middle of the check.
class GatedChecker final : public ExtensionStatusChecker {
public:
    GatedChecker() {
        // make returns the event and its producer as a pair; both are held in optionals so the
        // constructor can fill them.
        auto [event, producer] = platform::FirstEvent<ExtensionPermissionStatus>::make();
        event_.emplace(std::move(event));
        producer_.emplace(std::move(producer));
    }
    boost::asio::awaitable<ExtensionPermissionStatus> getExtensionPermission() override {
        asked_.set_value();
        const auto answer = co_await event_->wait();
        // An event that ends without a delivered value reads as unknown.
        co_return answer.value_or(ExtensionPermissionStatus::unknown);
    }
    // Gives up after five seconds, so a check that never starts fails the test instead of hanging
    // it.
    bool waitUntilAsked() { return asked_.get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready; }
    void answer(ExtensionPermissionStatus status) { producer_->deliver(status); }

private:
    std::promise<void> asked_;
    std::optional<platform::FirstEvent<ExtensionPermissionStatus>> event_;
    std::optional<platform::FirstEvent<ExtensionPermissionStatus>::Producer> producer_;
};

// Answers every check at once with the status given at construction.
class FixedChecker final : public ExtensionStatusChecker {
public:
    explicit FixedChecker(ExtensionPermissionStatus answer) : answer_(answer) {}
    boost::asio::awaitable<ExtensionPermissionStatus> getExtensionPermission() override { co_return answer_; }

private:
    ExtensionPermissionStatus answer_;
};

// A null checker changes nothing. A checker's answer is always broadcast, even unknown over
// unknown, and unlike updateExtensionStatus it writes no output line.
TEST(StatusCheckTest, NoCheckerDoesNothingAndAnAnswerIsBroadcastEvenWhenUnchanged) {
    StatusHarness harness;
    Status& status = harness.status;
    await([&] { return status.checkAndUpdateExtensionStatus(nullptr); });
    EXPECT_TRUE(harness.posts().empty());
    await([&] { return status.checkAndUpdateExtensionStatus(std::make_shared<FixedChecker>(E::unknown)); });
    EXPECT_EQ(harness.posts(), StatusHarness::broadcasts(1));
    await([&] { return status.checkAndUpdateExtensionStatus(std::make_shared<FixedChecker>(E::enabled)); });
    EXPECT_EQ(harness.posts(), StatusHarness::broadcasts(2));
    EXPECT_TRUE(harness.output.lines().empty());
    EXPECT_EQ(await([&] { return status.getExtensionStatus(); }), E::enabled);
}

// The check runs on the global executor. While it waits, an update to disabled runs and is
// visible, so the actor is not blocked. The later answer, enabled, overwrites that update, and the
// two broadcasts are the update's and the check's.
TEST(StatusCheckTest, OtherOperationsRunWhileTheCheckerAnswersAndItsAnswerWins) {
    StatusHarness harness;
    Status& status = harness.status;
    const auto checker = std::make_shared<GatedChecker>();
    auto checking = platform::test::spawn(platform::globalExecutor(),
                                          [&] { return status.checkAndUpdateExtensionStatus(checker); });
    ASSERT_TRUE(checker->waitUntilAsked());
    await([&] { return status.updateExtensionStatus(E::disabled); });
    EXPECT_EQ(await([&] { return status.getExtensionStatus(); }), E::disabled);
    EXPECT_FALSE(platform::test::isReady(checking, std::chrono::milliseconds(0)));
    checker->answer(E::enabled);
    ASSERT_TRUE(platform::test::isReady(checking));
    checking.get();
    EXPECT_EQ(await([&] { return status.getExtensionStatus(); }), E::enabled);
    EXPECT_EQ(harness.posts(), StatusHarness::broadcasts(2));
}

// Three readers poll currentUser while the actor cycles through no name, a short name and a
// 300-character name, with a reset on rounds 0, 50, 100 and 150. Any other value seen counts as
// odd.
TEST(StatusCurrentUserTest, ReadersOnAnyThreadSeeWholeValuesWhileTheActorWrites) {
    StatusHarness harness;
    Status& status = harness.status;
    const std::string longName(300, 'n');
    std::atomic<bool> done{false};
    std::atomic<int> odd{0};
    std::vector<std::thread> readers;
    for (int reader = 0; reader < 3; ++reader) {
        readers.emplace_back([&] {
            while (!done) {
                const auto user = Status::currentUser();
                if (user && *user != "ada" && *user != longName) {
                    ++odd;
                }
            }
        });
    }
    for (int round = 0; round < 200; ++round) {
        const std::optional<std::string> name = round % 3 == 0   ? std::optional<std::string>()
                                                : round % 3 == 1 ? std::optional<std::string>("ada")
                                                                 : longName;
        await([&] { return status.updateBroadcastAuthStatus(A::loggedIn, name, std::nullopt); });
        if (round % 50 == 0) {
            await([&] { return status.forceResetAuthStatus(); });
        }
    }
    done = true;
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(odd, 0);
}

// Four threads race to make the first call, and all four must get the same address.
TEST(StatusSharedTest, TheSharedInstanceIsOneObjectMadeOnFirstUseFromAnyThread) {
    std::vector<Status*> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < seen.size(); ++index) {
        threads.emplace_back([&seen, index] { seen[index] = &Status::shared(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (Status* instance : seen) {
        EXPECT_EQ(instance, seen.front());
    }
}

} // namespace
} // namespace status
