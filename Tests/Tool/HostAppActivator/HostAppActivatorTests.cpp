/*
 * Tests HostAppActivator against the fake workspace and notification centre of HostAppHarness. It
 * covers finding a running host by exact bundle identifier, activating it and posting a
 * distributed request to open a window, and launching the host bundle with a window argument when
 * no host runs. The settings and MCP settings operations share this flow, so the Operation table
 * drives both through one set of tests. launchHostAppDefault skips the search and always opens.
 * Launches finish asynchronously, so tests poll with eventually, and every failure is expected to
 * appear as an "error" line in the UI log, never as an exception. The error type and the
 * notification names are tested too.
 */
#include "HostAppTestSupport.hpp"

#include "HostAppActivator/HarrowbyWayfenForXcodeSettingsLaunchError.hpp"
#include "HostAppActivator/HostAppNotificationNames.hpp"
#include "Platform/AppKit/WorkspaceError.hpp"
#include "Tests/Support/FakeRunningApplication.hpp"

#include <atomic>

namespace hostappactivator {
namespace {

using hostappactivatortest::eventually;
using hostappactivatortest::HostAppHarness;
using platform::FakeRunningApplication;

// The two operations that look for a running host first, with what tells them apart.
struct Operation {
    // what labels the trace. launch points to the const member to call, and notification is the
    // name it must post. logEnding follows the host name in the second info line, and argument is
    // the only launch argument when the host must be started.
    const char* what;
    void (HostAppActivator::*launch)() const;
    std::string notification;
    std::string logEnding;
    std::string argument;
};

std::vector<Operation> operations() {
    return {
        {"settings", &HostAppActivator::launchHostAppSettings, "dev.brennick.QuillonForXcode.OpenSettingsWindowRequest",
         " settings notification sent after activation", "--settings"},
        {"MCP settings", &HostAppActivator::launchHostAppMCPSettings,
         "dev.brennick.QuillonForXcode.OpenMCPSettingsWindowRequest",
         " MCP settings notification sent after activation", "--mcp"},
    };
}

// Stands in for a successful open whatever the URL: it returns a new running application, process
// 900, carrying the host identifier.
std::shared_ptr<platform::RunningApplication> launched(const platform::URL&, const platform::OpenConfiguration&) {
    return std::make_shared<FakeRunningApplication>(900, HostAppHarness::hostIdentifier);
}

TEST(HostAppNotificationNamesTest, AreFormedFromTheBuiltInBase) {
    EXPECT_EQ(openSettingsWindowRequest(), "dev.brennick.QuillonForXcode.OpenSettingsWindowRequest");
    EXPECT_EQ(openMCPSettingsWindowRequest(), "dev.brennick.QuillonForXcode.OpenMCPSettingsWindowRequest");
    // Equal addresses show the name is built once and returned by reference.
    EXPECT_EQ(&openSettingsWindowRequest(), &openSettingsWindowRequest());
}

TEST(HarrowbyWayfenForXcodeSettingsLaunchErrorTest, DescriptionsNameTheHost) {
    using Error = HarrowbyWayfenForXcodeSettingsLaunchError;
    struct Case {
        Error error;
        Error::Case errorCase;
        std::string description;
    };
    // An empty reason still leaves empty parentheses. Without a host name, the description uses
    // the default name.
    const std::vector<Case> cases = {
        {Error::openFailed("no such file", "Acme Host"), Error::Case::openFailed,
         "Failed to launch Acme Host settings (no such file)"},
        {Error::openFailed("", "Acme Host"), Error::Case::openFailed, "Failed to launch Acme Host settings ()"},
        {Error::appNotFound("Acme Host"), Error::Case::appNotFound, "Acme Host settings application not found"},
        // This test program's own Info.plist names no host.
        {Error::openFailed("why"), Error::Case::openFailed, "Failed to launch Quillon for Xcode settings (why)"},
        {Error::appNotFound(), Error::Case::appNotFound, "Quillon for Xcode settings application not found"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.errorCase(), c.errorCase);
        EXPECT_EQ(c.error.errorDescription(), c.description);
        EXPECT_EQ(c.error.localizedDescription(), c.description);
        EXPECT_STREQ(c.error.what(), c.description.c_str());
        // code is the case's enumerator value widened to int64, and domain is the same fixed
        // string for every case.
        EXPECT_EQ(c.error.code(), static_cast<std::int64_t>(c.errorCase));
        EXPECT_EQ(c.error.domain(), "HostAppActivator.HarrowbyWayfenForXcodeSettingsLaunchError");
    }
    // openFailedDescription gives back the bare reason, without the surrounding sentence.
    EXPECT_EQ(Error::openFailed("x", "n").openFailedDescription(), "x");
}

TEST(GetRunningHostAppTest, TheFirstApplicationWhoseIdentifierIsTheBase) {
    HostAppHarness harness;
    auto activator = harness.makeLoginItemActivator();
    EXPECT_EQ(activator->getRunningHostApp(), nullptr) << "nothing runs";

    const auto first = std::make_shared<FakeRunningApplication>(20, HostAppHarness::hostIdentifier);
    // Only an exact, case-sensitive match counts. So no identifier, the identifier with a suffix,
    // and an upper-cased copy are all skipped. Of the two exact matches, process 20 comes before
    // 30 and is the one returned.
    harness.workspace.setRunningApplications({
        std::make_shared<FakeRunningApplication>(10, std::nullopt),
        std::make_shared<FakeRunningApplication>(11, std::string(HostAppHarness::hostIdentifier) + ".ExtensionService"),
        std::make_shared<FakeRunningApplication>(12, "DEV.BRENNICK.TESTS.HOST"),
        first,
        std::make_shared<FakeRunningApplication>(30, HostAppHarness::hostIdentifier),
    });
    EXPECT_EQ(activator->getRunningHostApp(), first);
}

TEST(GetRunningHostAppTest, NoHostWithoutABaseAsText) {
    // Whether BUNDLE_IDENTIFIER_BASE is missing, a number or empty text, neither running
    // application is the host. The one with no identifier does not match an empty base, and "1"
    // does not match the number 1.
    const std::vector<std::pair<const char*, platform::PropertyListDictionary>> infos = {
        {"missing", {}},
        {"a number", {{"BUNDLE_IDENTIFIER_BASE", std::int64_t{1}}}},
        {"empty text, no application without identifier matches", {{"BUNDLE_IDENTIFIER_BASE", ""}}},
    };
    for (const auto& [what, info] : infos) {
        HostAppHarness harness;
        auto activator = harness.makeActivator(harness.makeBundle("H.app/Contents/Y.app", &info));
        harness.workspace.setRunningApplications({
            std::make_shared<FakeRunningApplication>(10, std::nullopt),
            std::make_shared<FakeRunningApplication>(11, "1"),
        });
        EXPECT_EQ(activator->getRunningHostApp(), nullptr) << what;
    }
}

TEST(HostAppActivatorTest, ARunningHostIsActivatedAndNotifiedNotLaunched) {
    for (const Operation& operation : operations()) {
        SCOPED_TRACE(operation.what);
        HostAppHarness harness;
        auto activator = harness.makeLoginItemActivator();
        const auto host = std::make_shared<FakeRunningApplication>(20, HostAppHarness::hostIdentifier);
        harness.workspace.setRunningApplications({host});
        // The responder is set so that an unexpected launch would show up in openCalls instead of
        // failing silently.
        harness.workspace.setOpenResponder(launched);

        (activator.get()->*operation.launch)();

        EXPECT_EQ(host->activationCount(), 1);
        // The activation option is activateIgnoringOtherApps, whose value the next check pins at
        // 2.
        EXPECT_EQ(host->lastActivationOptions(), platform::RunningApplication::activateIgnoringOtherApps);
        EXPECT_EQ(host->lastActivationOptions(), 2u);
        EXPECT_EQ(harness.posts(), std::vector<std::string>{operation.notification});
        // One info line reports the activation result, and a second confirms the post, both naming
        // the caller's HOST_APP_NAME.
        EXPECT_EQ(harness.uiLog(),
                  (std::vector<std::string>{"info Acme Host activated: true", "info Acme Host" + operation.logEnding}));
        EXPECT_TRUE(harness.workspace.openCalls().empty());
    }
}

// A terminated host makes the activation return false. The activator still posts the request and
// does not fall back to a launch.
TEST(HostAppActivatorTest, AFailedActivationIsLoggedAndTheRequestPostedAllTheSame) {
    HostAppHarness harness;
    auto activator = harness.makeLoginItemActivator();
    const auto host = std::make_shared<FakeRunningApplication>(20, HostAppHarness::hostIdentifier);
    host->setTerminated(true);
    harness.workspace.setRunningApplications({host});

    activator->launchHostAppMCPSettings();

    EXPECT_EQ(harness.posts(), std::vector<std::string>{openMCPSettingsWindowRequest()});
    EXPECT_EQ(harness.uiLog(), (std::vector<std::string>{
                                   "info Acme Host activated: false",
                                   "info Acme Host MCP settings notification sent after activation",
                               }));
    EXPECT_TRUE(harness.workspace.openCalls().empty());
}

TEST(HostAppActivatorTest, AHostNotRunningIsLaunchedInFrontWithTheWindowsArgument) {
    for (const Operation& operation : operations()) {
        SCOPED_TRACE(operation.what);
        HostAppHarness harness;
        auto activator = harness.makeLoginItemActivator();
        // Another application of the product runs, but not the host.
        harness.workspace.setRunningApplications({std::make_shared<FakeRunningApplication>(
            11, std::string(HostAppHarness::hostIdentifier) + ".ExtensionService")});
        harness.workspace.setOpenResponder(launched);

        (activator.get()->*operation.launch)();

        // The open runs asynchronously, so the call is waited for.
        ASSERT_TRUE(eventually([&] { return harness.workspace.openCalls().size() == 1; }));
        const auto call = harness.workspace.openCalls().front();
        EXPECT_EQ(call.url.path(), harness.hostPath());
        EXPECT_EQ(call.configuration.arguments, std::vector<std::string>{operation.argument});
        EXPECT_TRUE(call.configuration.activates);
        // activates and a single instance make an already running copy come to the front instead
        // of starting a second one.
        EXPECT_FALSE(call.configuration.createsNewApplicationInstance);
        // A successful launch neither posts a notification nor logs anything, because the argument
        // alone asks for the window.
        EXPECT_TRUE(harness.posts().empty());
        EXPECT_TRUE(harness.uiLog().empty());
    }
}

TEST(HostAppActivatorTest, TheLaunchReturnsBeforeTheWorkspaceAnswers) {
    HostAppHarness harness;
    auto activator = harness.makeLoginItemActivator();
    std::atomic<bool> release{false};
    std::atomic<bool> opened{false};
    // The responder blocks until release is set. If launchHostAppSettings waited for the
    // workspace, it would not return before then.
    harness.workspace.setOpenResponder([&](const platform::URL& url, const platform::OpenConfiguration& configuration) {
        // Bounded, so that a launch that waited for the workspace fails the test instead of hanging it.
        eventually([&] { return release.load(); });
        opened = true;
        return launched(url, configuration);
    });

    activator->launchHostAppSettings();
    // Right after the call returns, the responder has not finished, so the launch did not wait for
    // it.
    EXPECT_FALSE(opened);
    release = true;
    EXPECT_TRUE(eventually([&] { return opened.load(); }));
}

TEST(HostAppActivatorTest, DefaultLaunchAlwaysOpensWithoutArgumentsEvenWhenTheHostRuns) {
    HostAppHarness harness;
    auto activator = harness.makeLoginItemActivator();
    const auto host = std::make_shared<FakeRunningApplication>(20, HostAppHarness::hostIdentifier);
    harness.workspace.setRunningApplications({host});
    harness.workspace.setOpenResponder(launched);

    activator->launchHostAppDefault();

    ASSERT_TRUE(eventually([&] { return harness.workspace.openCalls().size() == 1; }));
    const auto call = harness.workspace.openCalls().front();
    EXPECT_EQ(call.url.path(), harness.hostPath());
    EXPECT_TRUE(call.configuration.arguments.empty());
    EXPECT_TRUE(call.configuration.activates);
    // The default launch never asks for the running applications and never activates the running
    // host. It only opens the bundle with no arguments.
    EXPECT_EQ(harness.workspace.runningApplicationsCallCount(), 0);
    EXPECT_EQ(host->activationCount(), 0);
    EXPECT_TRUE(harness.posts().empty());
}

TEST(HostAppActivatorTest, AFailedLaunchIsLoggedAsOpenFailedNeverThrown) {
    const std::vector<std::pair<const char*, std::function<void(const HostAppActivator&)>>> calls = {
        {"settings", [](const HostAppActivator& activator) { activator.launchHostAppSettings(); }},
        {"MCP settings", [](const HostAppActivator& activator) { activator.launchHostAppMCPSettings(); }},
        {"default", [](const HostAppActivator& activator) { activator.launchHostAppDefault(); }},
    };
    for (const auto& [what, call] : calls) {
        SCOPED_TRACE(what);
        HostAppHarness harness;
        auto activator = harness.makeLoginItemActivator();
        // The workspace throws a launchFailed error, which must be caught inside the activator
        // rather than reach the caller.
        harness.workspace.setOpenResponder(
            [](const platform::URL&,
               const platform::OpenConfiguration&) -> std::shared_ptr<platform::RunningApplication> {
                throw platform::WorkspaceError(platform::WorkspaceError::Code::launchFailed,
                                               "Exec format error (os error 8)");
            });

        EXPECT_NO_THROW(call(*activator));

        // The error is logged only once the asynchronous open has failed.
        ASSERT_TRUE(eventually([&] { return !harness.uiLog().empty(); }));
        // All three calls, the default one included, log the same "Failed to launch … settings"
        // text, with the workspace's message in parentheses.
        EXPECT_EQ(harness.uiLog(), std::vector<std::string>{
                                       "error Failed to launch Acme Host settings (Exec format error (os error 8))"});
        EXPECT_TRUE(harness.posts().empty());
    }
}

} // namespace
} // namespace hostappactivator
