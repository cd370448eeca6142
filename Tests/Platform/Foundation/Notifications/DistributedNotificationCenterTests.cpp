/*
 * Tests DistributedNotificationCenter on a private runtime folder for each test, both within one
 * process and against PeerProcess helpers that observe or post from another process. The fixture
 * makes a /tmp folder and its xpc subfolder with mode 0700 and leaves the notifications folder for
 * the centre to create; bindBareSocket plants datagram sockets that play a hung or a dead
 * receiver. The tests cover delivery and filtering by name, observers run on an io_context, folder
 * and socket lifetime, refusal of folders open to others, removal of sockets whose owners are
 * gone, posting that does not block on a full receiver, the name length limit, and the default
 * folder taken from XDG_RUNTIME_DIR.
 */
#include "NotificationTestSupport.hpp"
#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Platform/Foundation/FileSystem.hpp"
#include "Tests/Fixtures/NotificationPeer/PeerProcess.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

using notificationpeer::PeerProcess;
using notificationtest::Received;

// A short private runtime folder per test (socket paths are limited to 107 bytes), removed afterwards.
class DistributedNotificationCenterTest : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in the array itself, so runtime_ is copied from it as the unique
    // path.
    DistributedNotificationCenterTest() {
        char pattern[] = "/tmp/qn.XXXXXX";
        runtime_ = ::mkdtemp(pattern);
        // Only runtime_/xpc is created; the notifications folder below it is made by the centre,
        // and some tests depend on its absence.
        directory_ = runtime_ + "/xpc/notifications";
        ::mkdir((runtime_ + "/xpc").c_str(), 0700);
    }
    // Removes the whole runtime folder, including sockets left behind by killed peers.
    ~DistributedNotificationCenterTest() override { std::system(("rm -rf " + runtime_).c_str()); }

    std::vector<std::string> socketsInFolder() const {
        std::vector<std::string> names = FileSystem::contentsOfDirectory(directory_);
        std::sort(names.begin(), names.end());
        return names;
    }

    // A socket bound in the folder under a receiver's name that nobody reads (a hung process); closed at once when
    // `close`, leaving only its name behind (a process that died).
    std::string bindBareSocket(const std::string& name, bool close, int* descriptor = nullptr) {
        const std::string path = directory_ + "/" + name;
        const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path must fit in sun_path; the short mkdtemp prefix keeps the whole path well under
        // that limit.
        std::strcpy(address.sun_path, path.c_str());
        EXPECT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        if (close) {
            ::close(socket);
        } else {
            *descriptor = socket;
        }
        return path;
    }

    std::string runtime_;
    std::string directory_;
};

TEST_F(DistributedNotificationCenterTest, APostReachesEveryCentreOnTheFolderItsOwnIncludedInOrder) {
    DistributedNotificationCenter first(directory_);
    DistributedNotificationCenter second(directory_);
    Received heardByFirst;
    Received heardBySecond;
    // An empty name and an empty queue mean every notification, the centre's own posts included,
    // is delivered on the centre's own thread.
    first.addObserver(std::nullopt, std::nullopt, [&](const Notification& n) { heardByFirst.add(n); });
    // The second centre only hears "b", so it gets just one of the three posts.
    second.addObserver("b", std::nullopt, [&](const Notification& n) { heardBySecond.add(n); });
    first.post("a");
    first.post("b");
    first.post("a");
    ASSERT_TRUE(heardByFirst.waitFor(3));
    ASSERT_TRUE(heardBySecond.waitFor(1));
    // Order is kept: posts made one after another by the same centre arrive in the order they were
    // posted.
    EXPECT_EQ(heardByFirst.names(), (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(heardBySecond.names(), std::vector<std::string>{"b"});
}

TEST_F(DistributedNotificationCenterTest, AnObserverWithAQueueRunsOnThatQueue) {
    // The queue outlives the centre: once the centre is gone nothing more is handed to the queue.
    boost::asio::io_context queue;
    DistributedNotificationCenter center(directory_);
    auto guard = boost::asio::make_work_guard(queue);
    std::thread runner([&] { queue.run(); });
    Received received;
    std::atomic<bool> onQueue{false};
    center.addObserver("a", queue.get_executor(), [&](const Notification& n) {
        // Records whether the block ran on the queue's thread; waitFor only shows that it ran.
        onQueue = queue.get_executor().running_in_this_thread();
        received.add(n);
    });
    center.post("a");
    EXPECT_TRUE(received.waitFor(1));
    // Releasing the guard and stopping the queue lets run() return so the thread can be joined.
    guard.reset();
    queue.stop();
    runner.join();
    EXPECT_TRUE(onQueue);
}

TEST_F(DistributedNotificationCenterTest, TheFolderIsMadePrivateAndTheSocketGoesWithItsCentre) {
    std::string socket;
    {
        DistributedNotificationCenter center(directory_);
        EXPECT_EQ(center.receiverPath(), std::nullopt);
        center.post("nobody listens"); // no folder yet: nothing to do, nothing made
        // A post with no folder creates nothing, so the folder still does not exist here.
        EXPECT_FALSE(FileSystem::fileExists(directory_));
        center.addObserver("a", std::nullopt, [](const Notification&) {});
        ASSERT_TRUE(center.receiverPath().has_value());
        socket = *center.receiverPath();
        struct stat status {};
        ASSERT_EQ(::lstat(directory_.c_str(), &status), 0);
        // The folder the centre creates gets mode 0700.
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        EXPECT_EQ(socket.substr(0, directory_.size() + 1), directory_ + "/");
        // The socket's name begins with this process's id and a dash.
        EXPECT_TRUE(socket.substr(directory_.size() + 1).starts_with(std::to_string(::getpid()) + "-"));
    }
    // Destroying the centre removed its socket file.
    EXPECT_FALSE(FileSystem::fileExists(socket));
}

TEST_F(DistributedNotificationCenterTest, ACentreMayBeDestroyedFromItsOwnObserverBlock) {
    std::optional<DistributedNotificationCenter> center(std::in_place, directory_);
    std::promise<void> done;
    center->addObserver("a", std::nullopt, [&](const Notification&) {
        // The centre is destroyed inside its own observer, and done is set only after that, so the
        // wait below also shows the destruction finished without hanging.
        center.reset();
        done.set_value();
    });
    center->post("a");
    EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The destroyed centre's socket was removed, so nothing is left in the folder.
    EXPECT_TRUE(FileSystem::contentsOfDirectory(directory_).empty());
}

TEST_F(DistributedNotificationCenterTest, AFolderOpenToOthersIsNeverUsed) {
    ::mkdir(directory_.c_str(), 0755);
    DistributedNotificationCenter center(directory_);
    int listener = -1;
    bindBareSocket("1-ab", false, &listener);
    center.addObserver("a", std::nullopt, [](const Notification&) {});
    // No receiver socket was made, although an observer was added.
    EXPECT_EQ(center.receiverPath(), std::nullopt);
    center.post("a");
    char byte;
    // MSG_DONTWAIT makes recv fail at once on an empty queue, so a negative result shows nothing
    // was delivered to the planted socket.
    EXPECT_LT(::recv(listener, &byte, 1, MSG_DONTWAIT), 0); // nothing was sent there
    ::close(listener);
}

TEST_F(DistributedNotificationCenterTest, TheSocketOfAGoneProcessIsRemovedAndLaterPostsStillArrive) {
    DistributedNotificationCenter center(directory_);
    Received received;
    center.addObserver("a", std::nullopt, [&](const Notification& n) { received.add(n); });
    // A socket file with no bound owner stands for a receiver whose process has died.
    const std::string stale = bindBareSocket("999999-dead", true);
    std::ofstream(directory_ + "/not-a-receiver") << "left alone";
    center.post("a");
    EXPECT_FALSE(FileSystem::fileExists(stale));
    // A file that is not a socket is left where it is.
    EXPECT_TRUE(FileSystem::fileExists(directory_ + "/not-a-receiver"));
    // Both posts reach the live observer, so meeting the dead socket on the first post does not
    // stop the second.
    center.post("a");
    EXPECT_TRUE(received.waitFor(2));
}

TEST_F(DistributedNotificationCenterTest, AReceiverThatNeverReadsMissesNotificationsButNeverBlocksAPoster) {
    DistributedNotificationCenter center(directory_);
    Received received;
    center.addObserver("a", std::nullopt, [&](const Notification& n) { received.add(n); });
    int hung = -1;
    bindBareSocket("1-1", false, &hung);
    // Far more than a datagram queue holds: a blocking send would hang here, and a sender whose buffer filled up
    // behind the hung receiver would reach nobody afterwards.
    DistributedNotificationCenter poster(directory_);
    for (int round = 0; round < 5000; ++round) {
        poster.post("x");
    }
    // The hung receiver's socket is still bound and is not removed.
    EXPECT_TRUE(FileSystem::fileExists(directory_ + "/1-1"));
    // The live receiver may itself have missed some of the burst while it was reading; a later post reaches it.
    for (int attempt = 0; attempt < 100 && received.names().empty(); ++attempt) {
        poster.post("a");
        ::usleep(10'000);
    }
    EXPECT_FALSE(received.names().empty());
    ::close(hung);
}

TEST_F(DistributedNotificationCenterTest, NamesTooLongForADatagramAreNotPosted) {
    DistributedNotificationCenter center(directory_);
    Received received;
    center.addObserver(std::nullopt, std::nullopt, [&](const Notification& n) { received.add(n); });
    // maximumNameLength characters is the longest name that is posted; one more is not.
    const std::string longest(DistributedNotificationCenter::maximumNameLength, 'n');
    center.post(longest + "n");
    center.post(longest);
    center.post("");
    ASSERT_TRUE(received.waitFor(2));
    // Only the longest allowed name and the empty name arrive, in posting order; the overlong one
    // was dropped before sending.
    EXPECT_EQ(received.names(), (std::vector<std::string>{longest, ""}));
}

TEST_F(DistributedNotificationCenterTest, TheDefaultFolderIsInTheRuntimeFolder) {
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("XDG_RUNTIME_DIR", "/run/user/4242/", 1);
    // The trailing slash of XDG_RUNTIME_DIR does not produce a double slash.
    EXPECT_EQ(DistributedNotificationCenter::defaultDirectory(), "/run/user/4242/xpc/notifications");
    ::unsetenv("XDG_RUNTIME_DIR");
    // Without XDG_RUNTIME_DIR, the folder is under /tmp and named after the effective user id.
    EXPECT_EQ(DistributedNotificationCenter::defaultDirectory(),
              "/tmp/xpc-" + std::to_string(::geteuid()) + "/notifications");
    // XDG_RUNTIME_DIR is restored only if it was set before; otherwise it stays unset.
    if (previous != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    }
}

TEST_F(DistributedNotificationCenterTest, AnotherProcessHearsOurPostsOnItsQueueAndWeHearItsPosts) {
    PeerProcess observer(runtime_, {"observe", "dev.example.one", "dev.example.two"});
    // Waits until the peer has its observer in place, so the posts below cannot be lost before it
    // listens.
    ASSERT_EQ(observer.readLine(), "ready");
    DistributedNotificationCenter center(directory_);
    Received received;
    center.addObserver("dev.example.back", std::nullopt, [&](const Notification& n) { received.add(n); });
    center.post("dev.example.two");
    center.post("dev.example.other");
    center.post("dev.example.one");
    // The peer does not observe "dev.example.other", so the next line it prints is
    // "dev.example.one".
    EXPECT_EQ(observer.readLine(), "dev.example.two");
    EXPECT_EQ(observer.readLine(), "dev.example.one");

    PeerProcess poster(runtime_, {"post", "dev.example.back"});
    // The poster peer exits with 0 after posting the name this centre observes.
    EXPECT_EQ(poster.wait(), 0);
    EXPECT_TRUE(received.waitFor(1));
}

TEST_F(DistributedNotificationCenterTest, TheDefaultCentreMakesTheRuntimeFolderButNeverUsesOneOpenToOthers) {
    ::rmdir((runtime_ + "/xpc").c_str());
    {
        PeerProcess observer(runtime_, {"observe", "dev.example.one"});
        ASSERT_EQ(observer.readLine(), "ready");
        struct stat status {};
        ASSERT_EQ(::lstat((runtime_ + "/xpc").c_str(), &status), 0);
        // The folder the peer made got mode 0700.
        EXPECT_EQ(status.st_mode & 07777, 0700u);
    }
    ::chmod((runtime_ + "/xpc").c_str(), 0755);
    PeerProcess observer(runtime_, {"observe", "dev.example.one"});
    // Once xpc is open to others, the peer gets no receiver, prints "no receiver" and exits with
    // 1.
    EXPECT_EQ(observer.readLine(), "no receiver");
    EXPECT_EQ(observer.wait(), 1);
}

TEST_F(DistributedNotificationCenterTest, AKilledProcessLeavesNothingThatBreaksLaterPosts) {
    PeerProcess crashed(runtime_, {"observe", "dev.example.one"});
    ASSERT_EQ(crashed.readLine(), "ready");
    crashed.kill();
    // The killed peer's socket file remains, since it never ran its own cleanup.
    ASSERT_EQ(socketsInFolder().size(), 1u); // its socket is still there
    PeerProcess alive(runtime_, {"observe", "dev.example.one"});
    ASSERT_EQ(alive.readLine(), "ready");

    DistributedNotificationCenter center(directory_);
    center.post("dev.example.one");
    EXPECT_EQ(alive.readLine(), "dev.example.one");
    // The post removed the dead socket, leaving only the live peer's socket.
    EXPECT_EQ(socketsInFolder().size(), 1u); // only the live one's
    center.post("dev.example.one");
    EXPECT_EQ(alive.readLine(), "dev.example.one");
}

} // namespace
} // namespace platform
