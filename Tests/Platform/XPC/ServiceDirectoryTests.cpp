// Which folder a named service lives in. Without XDG_RUNTIME_DIR the first choice, /tmp/xpc-<uid>, can be taken by
// another local user; the service and its clients must then meet in the second one under the user's home, and never
// in a folder someone else could write into.
#include "Platform/XPC/ServiceDirectory.hpp"
#include "Platform/XPC/XPCError.hpp"
#include "Tests/Platform/XPC/XPCTestSupport.hpp"
#include "Tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace platform::xpc;
using platform::PrivateDirectory;

unsigned modeOf(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

std::optional<XPCError::Code> refusal(const PrivateDirectory::RuntimeCandidates& candidates, bool create) {
    try {
        ServiceDirectory::prepare(candidates, create);
    } catch (const XPCError& error) {
        return error.errorCode();
    }
    return std::nullopt;
}

class ServiceDirectoryTest : public ::testing::Test {
protected:
    platform::TemporaryDirectory root{"q"};
    const std::string first = root.file("xpc-first");
    const std::string home = root.file("home");
    const std::string second = home + "/.xpc";
    const PrivateDirectory::RuntimeCandidates candidates{first, second};
};

TEST_F(ServiceDirectoryTest, TheServiceAndItsClientsMeetInTheFirstFolderThatIsOursAlone) {
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    const std::string elsewhere = root.file("elsewhere");
    const struct {
        const char* what;
        std::function<void()> make;
        bool firstIsUsed;
        bool needsRoot;
    } cases[] = {
        {"missing", [] {}, true, false},
        {"a private folder of ours", [&] { ::mkdir(first.c_str(), 0700); }, true, false},
        {"readable by others",
         [&] {
             ::mkdir(first.c_str(), 0700);
             ::chmod(first.c_str(), 0755);
         },
         false, false},
        {"a link to a good folder",
         [&] {
             ::mkdir(elsewhere.c_str(), 0700);
             [[maybe_unused]] int r = ::symlink(elsewhere.c_str(), first.c_str());
         },
         false, false},
        {"a file", [&] { std::ofstream(first).put('x'); }, false, false},
        {"another user's",
         [&] {
             ::mkdir(first.c_str(), 0700);
             [[maybe_unused]] int r = ::chown(first.c_str(), 65534, 65534);
         },
         false, true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        if (entry.needsRoot && !xpctest::runningAsRoot()) {
            continue;
        }
        std::filesystem::remove_all(first);
        std::filesystem::remove_all(second);
        std::filesystem::remove_all(elsewhere);
        entry.make();
        const std::string expected = entry.firstIsUsed ? first : second;
        // The service makes its folder; a client only looks, after it and before it.
        EXPECT_EQ(PrivateDirectory::runtimePath(candidates), expected);
        EXPECT_EQ(ServiceDirectory::prepare(candidates, true), expected);
        EXPECT_EQ(ServiceDirectory::prepare(candidates, false), expected);
        EXPECT_EQ(PrivateDirectory::runtimePath(candidates), expected);
        EXPECT_EQ(modeOf(expected), 0700u);
    }
}

TEST_F(ServiceDirectoryTest, NoFolderIsUsedWhenNeitherIsOursAlone) {
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(first.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(first.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(second.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(second.c_str(), 0750), 0);
    EXPECT_EQ(refusal(candidates, true), XPCError::Code::unsafeServiceDirectory);
    EXPECT_EQ(refusal(candidates, false), XPCError::Code::unsafeServiceDirectory);
    // Nothing was loosened or taken over on the way.
    EXPECT_EQ(modeOf(first), 0755u);
    EXPECT_EQ(modeOf(second), 0750u);
}

TEST_F(ServiceDirectoryTest, AClientMakesNoFolderAndFindsNoneBeforeTheServiceHasMadeOne) {
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    EXPECT_EQ(refusal(candidates, false), XPCError::Code::unsafeServiceDirectory);
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(second));
}

TEST_F(ServiceDirectoryTest, AFolderInsideTheRuntimeFolderHasNoSecondChoice) {
    // XDG_RUNTIME_DIR is ours alone, so a bad folder inside it is our own doing: refused, not worked around.
    ASSERT_EQ(::mkdir(first.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(first.c_str(), 0755), 0);
    const PrivateDirectory::RuntimeCandidates runtimeOnly{first, std::nullopt};
    EXPECT_EQ(refusal(runtimeOnly, true), XPCError::Code::unsafeServiceDirectory);
    EXPECT_EQ(refusal(runtimeOnly, false), XPCError::Code::unsafeServiceDirectory);
    EXPECT_EQ(PrivateDirectory::runtimePath(runtimeOnly), first);
}

TEST(ServiceDirectoryCandidatesTest, FollowTheEnvironment) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    const char* savedHome = std::getenv("HOME");
    const std::optional<std::string> previousHome = savedHome ? std::optional<std::string>(savedHome) : std::nullopt;
    ::setenv("HOME", "/home/someone/", 1);
    ::setenv("XDG_RUNTIME_DIR", "/run/user/7//", 1);
    const auto withRuntime = PrivateDirectory::RuntimeCandidates::current();
    ::setenv("XDG_RUNTIME_DIR", "relative", 1);
    const auto withRelative = PrivateDirectory::RuntimeCandidates::current();
    ::unsetenv("XDG_RUNTIME_DIR");
    const auto without = PrivateDirectory::RuntimeCandidates::current();
    previous ? ::setenv("XDG_RUNTIME_DIR", previous->c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
    previousHome ? ::setenv("HOME", previousHome->c_str(), 1) : ::unsetenv("HOME");

    EXPECT_EQ(withRuntime.first, "/run/user/7/xpc");
    EXPECT_EQ(withRuntime.second, std::nullopt);
    const std::string temporary = "/tmp/xpc-" + std::to_string(::geteuid());
    for (const auto& fallback : {withRelative, without}) {
        EXPECT_EQ(fallback.first, temporary);
        EXPECT_EQ(fallback.second, "/home/someone/.xpc");
    }
}

// The whole road as another local user could block it: a service and a client of one user, in a process without
// XDG_RUNTIME_DIR, while /tmp/xpc-<uid> was made first by someone else (or loosened). The child becomes a user no one
// else is, so the real /tmp folder of the test is its own, and runs this test program afresh (a fork of a process
// whose threads have started could not use them) with childVariable set.
constexpr const char* childVariable = "QUILLON_TAKEN_FOLDER_CHILD";

// In the child: serves a name and calls it; the exit status is 0 when the call was answered through a socket in the
// folder under the home folder, else the step that failed.
[[noreturn]] void serveAndCallHere() {
    const auto delegate = std::make_shared<xpctest::RecordingDelegate>();
    const Listener listener = Listener::machService("svc");
    listener.setDelegate(delegate);
    try {
        listener.resume();
    } catch (const XPCError&) {
        ::_exit(30);
    }
    const Connection client = Connection::machService("svc");
    client.setRemoteObjectInterface(xpctest::testInterface());
    client.resume();
    if (xpctest::errorCode(xpctest::callAndWait(client, "echo:withReply:", {"ping"})) != 0) {
        ::_exit(40);
    }
    const char* home = std::getenv("HOME");
    ::_exit(home != nullptr && ::access((std::string(home) + "/.xpc/svc").c_str(), F_OK) == 0 ? 0 : 50);
}

class TakenTemporaryFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv(childVariable) != nullptr) {
            return;
        }
        if (!xpctest::runningAsRoot()) {
            GTEST_SKIP() << "becoming another user needs root";
        }
        for (uid = 41000 + static_cast<unsigned>(::getpid()) % 20000; ::getpwuid(uid) != nullptr; ++uid) {
        }
        temporary = "/tmp/xpc-" + std::to_string(uid);
        std::filesystem::remove_all(temporary);
        root.emplace("q");
        ASSERT_EQ(::mkdir(home().c_str(), 0700), 0);
        ASSERT_EQ(::chown(home().c_str(), uid, uid), 0);
        ASSERT_EQ(::chmod(root->path().c_str(), 0711), 0);
    }
    void TearDown() override {
        if (!temporary.empty()) {
            std::filesystem::remove_all(temporary);
        }
    }

    std::string home() const { return root->file("home"); }

    int serveAndCallAsTheUser() {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe");
        const std::string filter = std::string("--gtest_filter=") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(uid) != 0 || ::setuid(uid) != 0) {
                ::_exit(20);
            }
            ::unsetenv("XDG_RUNTIME_DIR");
            ::setenv("HOME", home().c_str(), 1);
            ::setenv(childVariable, "1", 1);
            const int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            ::dup2(output, STDOUT_FILENO);
            ::execl(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
            ::_exit(10);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::optional<platform::TemporaryDirectory> root; // not in the child, which must leave nothing behind
    unsigned uid = 0;
    std::string temporary;
};

TEST_F(TakenTemporaryFolderTest, TheServiceAndItsClientMeetUnderTheHomeFolder) {
    const struct {
        const char* what;
        unsigned owner; // 0: the user of the test's child
        unsigned mode;
    } cases[] = {
        {"made first by another user", xpctest::nobodyUser, 0700},
        {"of the user but readable by others", 0, 0755},
    };
    if (std::getenv(childVariable) != nullptr) {
        serveAndCallHere();
    }
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        std::filesystem::remove_all(temporary);
        std::filesystem::remove_all(home() + "/.xpc");
        ASSERT_EQ(::mkdir(temporary.c_str(), entry.mode), 0);
        ASSERT_EQ(::chmod(temporary.c_str(), entry.mode), 0);
        const unsigned owner = entry.owner == 0 ? uid : entry.owner;
        ASSERT_EQ(::chown(temporary.c_str(), owner, owner), 0);
        EXPECT_EQ(serveAndCallAsTheUser(), 0);
        // The folder someone else made is left to them.
        EXPECT_EQ(modeOf(temporary), entry.mode);
        EXPECT_TRUE(std::filesystem::is_empty(temporary));
    }
}

} // namespace
