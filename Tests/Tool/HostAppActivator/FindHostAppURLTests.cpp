/*
 * Tests how the host application bundle is found from a starting location, and what host URL and
 * name a HostAppActivator works out from its calling bundle. findHostAppURL climbs the parent
 * folders of the start and takes the nearest one whose name ends in ".app". The start's own last
 * component is never taken. With no such parent, it falls back to a default-named bundle beside
 * the start. The activator cases build real bundles on disk with HostAppHarness and check both the
 * URL and the host name in the UI log after an activation or a launch. HostAppURL is also checked
 * to be worked out only once, even when it is first used from several threads at once.
 */
#include "HostAppTestSupport.hpp"

#include "HostAppActivator/FindHostAppURL.hpp"
#include "Tests/Support/FakeRunningApplication.hpp"

#include <future>
#include <optional>
#include <thread>

namespace hostappactivator {
namespace {

using hostappactivatortest::HostAppHarness;
using platform::PropertyListDictionary;
using platform::URL;

// The start's own last component never counts. So "/Applications/Y.app" falls back to a
// default-named sibling in "/Applications", and "/" falls back to a bundle directly under the
// root.
TEST(FindHostAppURLTest, TheNearestEnclosingApplicationBundleElseQuillonBeside) {
    struct Case {
        const char* start;
        const char* host;
    };
    // The suffix test is case-sensitive and must end the name. "A.apps", "B.App", "C.APP", a bare
    // "app" and "X.app.d" are all passed over, while a folder named just ".app" is taken.
    const std::vector<Case> cases = {
        {"/Applications/X.app/Contents/Library/LoginItems/Y.app", "/Applications/X.app"},
        {"/Applications/Y.app", "/Applications/Quillon.app"},
        {"/Y.app", "/Quillon.app"},
        {"/", "/Quillon.app"},
        {"/Applications/X.app/Contents/MacOS", "/Applications/X.app"},
        // The nearest wins, not the outermost.
        {"/A.app/Contents/B.app/Contents/C.app", "/A.app/Contents/B.app"},
        // Only a name ending in ".app" counts, with that case.
        {"/Tools/A.apps/B.App/C.APP/app/Y.app", "/Tools/A.apps/B.App/C.APP/app/Quillon.app"},
        {"/Tools/.app/Y", "/Tools/.app"},
        {"/Tools/X.app.d/Y", "/Tools/X.app.d/Quillon.app"},
        {"/Applications/Quillon For Xcode.app/Contents/Helpers/Tool", "/Applications/Quillon For Xcode.app"},
    };
    for (const Case& c : cases) {
        // Streaming c.start into the failure message names the case that failed.
        EXPECT_EQ(findHostAppURL(URL::fileURLWithPath(c.start)).path(), c.host) << c.start;
    }
}

TEST(FindHostAppURLTest, ARelativeLocationEndsTheWalkInsteadOfLoopingForever) {
    // Without a leading slash the walk has no root to stop at. The case shows it ends at the first
    // component and puts the fallback beside the start, inside "Tools".
    const std::optional<URL> relative = URL::withString("Tools/Y");
    ASSERT_TRUE(relative);
    EXPECT_EQ(findHostAppURL(*relative).path(), "Tools/Quillon.app");
    // A relative path still finds an enclosing ".app" folder when one lies on it.
    EXPECT_EQ(findHostAppURL(*URL::withString("Tools/X.app/Y")).lastPathComponent(), "X.app");
}

// The walk from the calling program's real bundle, built on disk, and the host name its Info.plist gives: both show
// in what the activator reports when the host runs.
TEST(HostAppURLTest, BundlesOnDiskGiveTheHostAndItsName) {
    // callerPath and expectedHost are relative to the harness folder. A null info means the caller
    // bundle gets no Info.plist. expectedName is the HOST_APP_NAME text, or the default name when
    // that key is missing or not a string.
    struct Case {
        const char* what;
        std::string callerPath;
        std::optional<PropertyListDictionary> info;
        std::string expectedHost;
        std::string expectedName;
    };
    const std::string identifier = HostAppHarness::hostIdentifier;
    const std::vector<Case> cases = {
        {"login item inside the host", "X.app/Contents/Library/LoginItems/Y.app",
         PropertyListDictionary{{"BUNDLE_IDENTIFIER_BASE", identifier}, {"HOST_APP_NAME", "Acme Host"}}, "X.app",
         "Acme Host"},
        {"standalone, no host around it", "Applications/Y.app",
         PropertyListDictionary{{"BUNDLE_IDENTIFIER_BASE", identifier}}, "Applications/Quillon.app",
         "Quillon for Xcode"},
        {"name that is not text", "N.app/Contents/Library/LoginItems/Y.app",
         PropertyListDictionary{{"BUNDLE_IDENTIFIER_BASE", identifier}, {"HOST_APP_NAME", std::int64_t{7}}}, "N.app",
         "Quillon for Xcode"},
        {"nested application bundles", "Outer.app/Contents/Inner.app/Contents/Library/LoginItems/Y.app",
         PropertyListDictionary{{"BUNDLE_IDENTIFIER_BASE", identifier}, {"HOST_APP_NAME", "Ünïcode ✓"}},
         "Outer.app/Contents/Inner.app", "Ünïcode ✓"},
        {"bare program inside the host, no Info.plist of its own", "Bare.app/Contents/MacOS", std::nullopt, "Bare.app",
         "Quillon for Xcode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostAppHarness harness;
        // The plist is passed as a pointer so that nullptr can stand for "write no Info.plist".
        auto activator = harness.makeActivator(harness.makeBundle(c.callerPath, c.info ? &*c.info : nullptr));
        ASSERT_TRUE(activator->HostAppURL());
        EXPECT_EQ(activator->HostAppURL()->path(), harness.folder.file(c.expectedHost));

        const bool hasBase = c.info.has_value();
        // Process 77 carries the host identifier. It counts as the host only when the caller's
        // Info.plist gives that identifier as BUNDLE_IDENTIFIER_BASE, which decides between the
        // activation branch and the launch branch below.
        harness.workspace.addRunningApplication(std::make_shared<platform::FakeRunningApplication>(77, identifier));
        activator->launchHostAppSettings();
        if (hasBase) {
            EXPECT_EQ(harness.uiLog(), (std::vector<std::string>{
                                           "info " + c.expectedName + " activated: true",
                                           "info " + c.expectedName + " settings notification sent after activation",
                                       }));
        } else {
            // Without BUNDLE_IDENTIFIER_BASE no running application is the host: it is launched instead.
            EXPECT_TRUE(hostappactivatortest::eventually([&] { return harness.workspace.openCalls().size() == 1; }));
            EXPECT_TRUE(hostappactivatortest::eventually([&] { return harness.uiLog().size() == 1; }));
            // The workspace's failure message appears in parentheses after the host name, which is
            // still the default name here.
            EXPECT_EQ(harness.uiLog(), (std::vector<std::string>{"error Failed to launch " + c.expectedName +
                                                                 " settings (No application at " +
                                                                 harness.folder.file(c.expectedHost) + ")"}));
        }
    }
}

// Eight threads race on the first call to HostAppURL. Each must get back the same address, so the
// value is computed once and handed out by reference.
TEST(HostAppURLTest, WorkedOutOnceAlsoUnderConcurrentFirstUses) {
    HostAppHarness harness;
    auto activator = harness.makeLoginItemActivator();
    std::vector<std::future<const std::optional<URL>*>> uses;
    for (int index = 0; index < 8; ++index) {
        uses.push_back(std::async(std::launch::async, [&] { return &activator->HostAppURL(); }));
    }
    const std::optional<URL>* first = uses.front().get();
    for (std::size_t index = 1; index < uses.size(); ++index) {
        EXPECT_EQ(uses[index].get(), first);
    }
    ASSERT_TRUE(*first);
    EXPECT_EQ((*first)->path(), harness.hostPath());
}

TEST(HostAppURLTest, TheModuleLevelValueIsTheWalkFromTheMainBundle) {
    // The free HostAppURL is built from the main bundle. Repeated calls return the same stored
    // object, as the address check shows.
    const std::optional<URL>& url = HostAppURL();
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, findHostAppURL(platform::Bundle::main().bundleURL()));
    EXPECT_EQ(&HostAppURL(), &url);
    // This test program's own Info.plist has no BUNDLE_IDENTIFIER_BASE, so nothing can be its host.
    EXPECT_EQ(getRunningHostApp(), nullptr);
}

} // namespace
} // namespace hostappactivator
