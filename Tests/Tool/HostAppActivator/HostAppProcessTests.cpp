#include "HostAppTestSupport.hpp"

#include "HostAppActivator/HostAppNotificationNames.hpp"
#include "Platform/AppKit/LinuxWorkspace.hpp"
#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Tests/Fixtures/NotificationPeer/ProgramRuntimeFolder.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <tuple>

namespace hostappactivator {
namespace {

using hostappactivatortest::eventually;

// The real workspace, counting the opens that go through it, so that a test can tell that none was made and wait
// until one has ended. Thread-safe, as the workspace it forwards to.
class CountingWorkspace final : public platform::Workspace {
public:
    // Listing applications and opening URLs pass straight through uncounted. Only application
    // opens are counted.
    std::vector<std::shared_ptr<platform::RunningApplication>> runningApplications() override {
        return workspace_.runningApplications();
    }
    bool openURL(const platform::URL& url) override { return workspace_.openURL(url); }

    int opensBegun() const { return begun_; }
    int opensEnded() const { return ended_; }

protected:
    // begun_ rises before the launch. EndCount's destructor raises ended_ when the coroutine's
    // frame is left, whether launchApplication returns or throws, so opensEnded also counts failed
    // opens.
    boost::asio::awaitable<std::shared_ptr<platform::RunningApplication>>
    performOpenApplication(platform::URL url, platform::OpenConfiguration configuration) override {
        ++begun_;
        struct EndCount {
            std::atomic<int>& count;
            ~EndCount() { ++count; }
        } endCount{ended_};
        // The launch runs to completion inside the coroutine, so the open has ended once its
        // result is delivered.
        co_return workspace_.launchApplication(url, configuration);
    }

private:
    platform::LinuxWorkspace workspace_;
    std::atomic<int> begun_{0};
    std::atomic<int> ended_{0};
};

// The stand-in host copied into a folder of the test's own as `Quillon.app`, with a calling program inside it at
// `Contents/Library/LoginItems/Caller.app`; the host records into a file and listens on a notification folder of
// this test. Every host process the test started is killed, by its record, when the test ends.
class HostAppProcessTest : public ::testing::Test {
protected:
    HostAppProcessTest() {
        std::filesystem::copy(QUILLON_HOSTAPP_BUNDLE, host_, std::filesystem::copy_options::recursive);
        // An identifier of this test alone, so that no other host running on the machine is taken for ours.
        identifier_ = "dev.brennick.tests.HostApp." + std::filesystem::path(folder_.path()).filename().string();
        // HOST_APP_RECORD and HOST_APP_NOTIFICATIONS tell the host where to write its record and
        // which notification folder to listen on.
        hostappactivatortest::writeInfoPlist(host_, {
                                                        {"CFBundleExecutable", "hostapp"},
                                                        {"CFBundleIdentifier", identifier_},
                                                        {"HOST_APP_RECORD", recordPath_},
                                                        {"HOST_APP_NOTIFICATIONS", notificationFolder_},
                                                    });
        const std::filesystem::path caller = host_ / "Contents" / "Library" / "LoginItems" / "Caller.app";
        hostappactivatortest::writeInfoPlist(
            caller, {{"BUNDLE_IDENTIFIER_BASE", identifier_}, {"HOST_APP_NAME", "Stand-in Host"}});
        // callerBundle_ and activator_ are optional because they can only be built once the
        // Info.plist files above exist.
        callerBundle_.emplace(*platform::Bundle::withURL(platform::URL::fileURLWithPath(caller.string())));
        activator_.emplace(fakes_.environment({.workspace = &workspace_, .distributedNotificationCenter = &center_}),
                           uiLogger_.logger(), *callerBundle_);
    }

    // Each host started by this test is found by its unique identifier and killed, then waited for
    // with a bound, before the temporary folder is removed with the members.
    ~HostAppProcessTest() override {
        for (const auto& application : workspace_.runningApplications()) {
            if (application->bundleIdentifier() == identifier_) {
                application->forceTerminate();
                EXPECT_TRUE(eventually([&] { return application->isTerminated(); }));
            }
        }
    }

    // The complete lines of the host's record so far.
    std::vector<std::string> record() const {
        std::ifstream file(recordPath_);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::vector<std::string> lines;
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }
    bool recordHas(const std::string& line) const {
        const auto lines = record();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // What the record says after "started" up to "ready": the host's arguments.
    std::vector<std::string> recordedArguments() const {
        std::vector<std::string> arguments;
        for (const auto& line : record()) {
            if (line.rfind("argument=", 0) == 0) {
                arguments.push_back(line.substr(9));
            }
        }
        return arguments;
    }
    // Each host start since the record was last removed adds one "started " line.
    std::size_t startCount() const {
        const auto lines = record();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.rfind("started ", 0) == 0; });
    }
    // Terminated applications can still be listed, so they are filtered out here.
    std::vector<std::shared_ptr<platform::RunningApplication>> runningHosts() {
        std::vector<std::shared_ptr<platform::RunningApplication>> hosts;
        for (auto& application : workspace_.runningApplications()) {
            if (application->bundleIdentifier() == identifier_ && !application->isTerminated()) {
                hosts.push_back(application);
            }
        }
        return hosts;
    }

    // Starts the host as the user would, without arguments, and waits until it listens.
    void startHost() {
        // A separate LinuxWorkspace is used, so this start never shows in the counting workspace's
        // opensBegun.
        platform::LinuxWorkspace starter;
        // The promise is shared through a shared_ptr so that the callback's copy keeps it alive,
        // whichever side finishes first.
        auto started = std::make_shared<std::promise<void>>();
        auto done = started->get_future();
        starter.openApplication(platform::URL::fileURLWithPath(host_.string()), {},
                                [started](std::shared_ptr<platform::RunningApplication>, std::exception_ptr error) {
                                    if (error) {
                                        started->set_exception(error);
                                    } else {
                                        started->set_value();
                                    }
                                });
        // Waits at most ten seconds for the open to complete, and get rethrows a launch error.
        ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        done.get();
        // A completed open does not mean the host listens yet, so the "ready" line is waited for.
        ASSERT_TRUE(eventually([&] { return recordHas("ready"); })) << "the host did not start listening";
    }

    std::vector<std::string> uiLog() const { return uiLogger_.lines(); }

    // Declaration order matters. folder_ comes first so the paths can be built from it, and
    // notificationFolder_ precedes center_, which listens there.
    platform::TemporaryDirectory folder_{"quillon-hostapp"};
    const std::filesystem::path host_ = std::filesystem::path(folder_.path()) / "Quillon.app";
    const std::string recordPath_ = folder_.file("record.txt");
    const std::string notificationFolder_ = folder_.file("notifications");
    std::string identifier_;
    CountingWorkspace workspace_;
    platform::DistributedNotificationCenter center_{notificationFolder_};
    hostappactivatortest::RecordingUILogger uiLogger_;
    platform::test::TestEnvironment fakes_;
    std::optional<platform::Bundle> callerBundle_;
    std::optional<HostAppActivator> activator_;
};

TEST_F(HostAppProcessTest, ARunningHostHearsTheRequestAndNoSecondHostStarts) {
    startHost();
    ASSERT_EQ(runningHosts().size(), 1u);

    activator_->launchHostAppSettings();
    ASSERT_TRUE(eventually([&] { return recordHas("notification=" + openSettingsWindowRequest()); }));
    activator_->launchHostAppMCPSettings();
    ASSERT_TRUE(eventually([&] { return recordHas("notification=" + openMCPSettingsWindowRequest()); }));

    // No open went through the workspace, the host started only once, and it was started with no
    // arguments.
    EXPECT_EQ(workspace_.opensBegun(), 0);
    EXPECT_EQ(startCount(), 1u);
    EXPECT_TRUE(recordedArguments().empty());
    EXPECT_EQ(uiLog(), (std::vector<std::string>{
                           "info Stand-in Host activated: true",
                           "info Stand-in Host settings notification sent after activation",
                           "info Stand-in Host activated: true",
                           "info Stand-in Host MCP settings notification sent after activation",
                       }));
}

// The standard wiring: the request goes out on the user's default distributed centre, where the host, another
// process, listens (in this program's private runtime folder, so nobody else hears).
TEST_F(HostAppProcessTest, TheStandardCentreCarriesTheRequestToTheRunningHost) {
    // Rewrites the host's Info.plist so that it listens on the default distributed folder instead
    // of the test's own.
    hostappactivatortest::writeInfoPlist(
        host_, {
                   {"CFBundleExecutable", "hostapp"},
                   {"CFBundleIdentifier", identifier_},
                   {"HOST_APP_RECORD", recordPath_},
                   {"HOST_APP_NOTIFICATIONS", platform::DistributedNotificationCenter::defaultDirectory()},
               });
    // The default folder lies in this program's private runtime folder, which keeps the exchange
    // to this test run.
    ASSERT_EQ(platform::DistributedNotificationCenter::defaultDirectory(),
              notificationpeer::ProgramRuntimeFolder::path() + "/xpc/notifications");
    startHost();
    // Unlike activator_, this activator posts through the standard environment's distributed
    // centre.
    const HostAppActivator standard(
        fakes_.environment(
            {.workspace = &workspace_,
             .distributedNotificationCenter = &platform::Environment::standard().distributedNotificationCenter}),
        uiLogger_.logger(), *callerBundle_);

    standard.launchHostAppMCPSettings();
    ASSERT_TRUE(eventually([&] { return recordHas("notification=" + openMCPSettingsWindowRequest()); }));
    EXPECT_EQ(workspace_.opensBegun(), 0);
}

TEST_F(HostAppProcessTest, AHostNotRunningIsStartedWithTheWindowsArgument) {
    for (const auto& [what, launch, argument] :
         std::vector<std::tuple<const char*, void (HostAppActivator::*)() const, std::string>>{
             {"settings", &HostAppActivator::launchHostAppSettings, "--settings"},
             {"MCP settings", &HostAppActivator::launchHostAppMCPSettings, "--mcp"},
         }) {
        SCOPED_TRACE(what);
        // Removing the record makes lines from the previous round vanish, so "ready" and the start
        // count refer to this launch only.
        std::filesystem::remove(recordPath_);
        // The ended-open count taken now is the baseline for this round's single open.
        const int opens = workspace_.opensEnded();

        ((*activator_).*launch)();

        ASSERT_TRUE(eventually([&] { return recordHas("ready"); })) << "the host was not started";
        EXPECT_EQ(recordedArguments(), std::vector<std::string>{argument});
        EXPECT_EQ(startCount(), 1u);
        // The open is waited for until it has fully ended before the host is killed, so the count
        // stays consistent across rounds.
        ASSERT_TRUE(eventually([&] { return workspace_.opensEnded() == opens + 1; }));
        EXPECT_TRUE(uiLog().empty());

        const auto hosts = runningHosts();
        ASSERT_EQ(hosts.size(), 1u);
        // The host is killed and waited for so that the next round finds none running and must
        // start one.
        ASSERT_TRUE(hosts.front()->forceTerminate());
        ASSERT_TRUE(eventually([&] { return hosts.front()->isTerminated(); }));
    }
}

TEST_F(HostAppProcessTest, AMissingHostBundleIsLoggedAsALaunchFailure) {
    // A calling program installed on its own, with no "Quillon.app" beside it.
    const std::filesystem::path caller = std::filesystem::path(folder_.path()) / "Elsewhere" / "Caller.app";
    hostappactivatortest::writeInfoPlist(caller,
                                         {{"BUNDLE_IDENTIFIER_BASE", identifier_}, {"HOST_APP_NAME", "Stand-in Host"}});
    const platform::Bundle bundle = *platform::Bundle::withURL(platform::URL::fileURLWithPath(caller.string()));
    const HostAppActivator standalone(
        fakes_.environment({.workspace = &workspace_, .distributedNotificationCenter = &center_}), uiLogger_.logger(),
        bundle);

    EXPECT_NO_THROW(standalone.launchHostAppSettings());

    // opensEnded counts the failed open as well, which shows the launch was tried and has
    // finished.
    ASSERT_TRUE(eventually([&] { return workspace_.opensEnded() == 1; }));
    ASSERT_TRUE(eventually([&] { return !uiLog().empty(); }));
    // The message comes from the workspace, with the missing bundle's path between curly quotes,
    // inside the activator's launch-failure text.
    EXPECT_EQ(uiLog(), std::vector<std::string>{"error Failed to launch Stand-in Host settings (The application at "
                                                "\u201C" +
                                                folder_.file("Elsewhere/Quillon.app") + "\u201D could not be found.)"});
    // A failed launch leaves no host process running.
    EXPECT_TRUE(runningHosts().empty());
}

} // namespace
} // namespace hostappactivator
