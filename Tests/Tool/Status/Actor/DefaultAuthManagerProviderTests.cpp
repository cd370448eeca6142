/*
 * Tests how DefaultAuthManagerProvider reads a sign-in token and user name from a binary
 * property-list suite in a temporary home's Library/Preferences folder. Each test writes the suite
 * file with writePlist, builds a provider with providerFor, and then asks isLoggedIn, username,
 * getUsername and getToken. The tests cover stored values, a fresh read on every question, damaged
 * files and entries of other types, numbers, and suite names built by userDefaultSuiteName from
 * crafted entries. The last test passes the provider to the Status actor to check the summary it
 * produces.
 */
#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/PropertyListSerialization.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Status/DefaultAuthManagerProvider.hpp"
#include "Tests/Tool/Status/StatusTestSupport.hpp"
#include "ToolConfigs/UserDefaultSuiteName.hpp"

#include <fstream>

namespace status {
namespace {

using namespace std::string_literals;
using platform::PropertyListArray;
using platform::PropertyListData;
using platform::PropertyListDate;
using platform::PropertyListDictionary;
using platform::PropertyListSerialization;
using platform::PropertyListValue;

constexpr const char* suite = "TEAM.group.dev.example.prefs";

class DefaultAuthManagerProviderTest : public ::testing::Test {
protected:
    // The callback captures the name by value, so it hands the provider the same suite name for
    // the provider's whole life.
    std::shared_ptr<DefaultAuthManagerProvider> providerFor(std::string suiteName) {
        return std::make_shared<DefaultAuthManagerProvider>([suiteName] { return suiteName; }, preferences_);
    }
    // Creates every folder up to the last slash before writing the file. Every path passed here
    // contains a slash.
    void writePlist(const std::string& path, PropertyListDictionary values) {
        platform::FileSystem::createDirectory(path.substr(0, path.rfind('/')), true);
        std::ofstream(path, std::ios::binary) << PropertyListSerialization::data(
            PropertyListValue(std::move(values)), PropertyListSerialization::Format::binary);
    }
    // With no argument this is the fixture's own suite; any other name still resolves inside
    // preferences_.
    std::string suiteFile(const std::string& name = suite) const { return preferences_ + "/" + name + ".plist"; }

    platform::TemporaryDirectory home_{"quillon-auth"};
    // This member is built from home_, so it has to be declared after home_ for its initializer to
    // see a constructed directory.
    std::string preferences_ = home_.file("Library/Preferences");
};

TEST_F(DefaultAuthManagerProviderTest, ReadsTheTokenAndNameTheSignInFlowStored) {
    writePlist(suiteFile(), {{"quillon_jwt_token", "eyJ.token"}, {"username", "ada"}, {"useravatarurlkey", "x"}});
    const auto provider = providerFor(suite);
    EXPECT_TRUE(provider->isLoggedIn());
    EXPECT_EQ(provider->username(), "ada");
    EXPECT_EQ(provider->getUsername(), "ada");
    EXPECT_EQ(provider->getToken(), "eyJ.token");
}

// The write and the later removal both go through a separate UserDefaults handle, and the provider
// sees each one at its next question. Only the token is set, so the name stays absent.
TEST_F(DefaultAuthManagerProviderTest, EveryQuestionOpensTheSuiteAnew) {
    const auto provider = providerFor(suite);
    EXPECT_FALSE(provider->isLoggedIn());
    auto defaults = platform::UserDefaults::suite(suite, preferences_);
    ASSERT_TRUE(defaults->set("quillon_jwt_token", "t"));
    EXPECT_TRUE(provider->isLoggedIn());
    EXPECT_EQ(provider->username(), std::nullopt);
    ASSERT_TRUE(defaults->removeObject("quillon_jwt_token"));
    EXPECT_FALSE(provider->isLoggedIn());
}

TEST_F(DefaultAuthManagerProviderTest, DamagedFilesAndEntriesOfOtherTypesReadAsSignedOut) {
    const auto provider = providerFor(suite);
    const auto expectSignedOut = [&](const char* what) {
        EXPECT_FALSE(provider->isLoggedIn()) << what;
        EXPECT_EQ(provider->getToken(), std::nullopt) << what;
        EXPECT_EQ(provider->username(), std::nullopt) << what;
    };
    expectSignedOut("no file");
    // None of these is a readable property list: key=value text, an empty file, a bare binary
    // header and a truncated XML fragment.
    for (const std::string& bytes : {"quillon_jwt_token=abc"s, ""s, "bplist00"s, "<plist><dict><key>"s}) {
        platform::FileSystem::createDirectory(preferences_, true);
        std::ofstream(suiteFile(), std::ios::binary) << bytes;
        expectSignedOut(bytes.c_str());
    }
    // Data, dates, arrays and dictionaries are not read as text, so each of these reads as signed
    // out even when it holds a token-like value.
    const std::vector<std::pair<const char*, PropertyListValue>> others = {
        {"data", PropertyListData{'a', 'b'}},
        {"date", PropertyListDate{1000}},
        {"array", PropertyListArray{"eyJ.token"}},
        {"dictionary", PropertyListDictionary{{"token", "eyJ.token"}}},
    };
    for (const auto& [what, value] : others) {
        writePlist(suiteFile(), {{"quillon_jwt_token", value}, {"username", value}});
        expectSignedOut(what);
    }
}

TEST_F(DefaultAuthManagerProviderTest, NumbersReadAsTheirTextAsTheSystemsTextAccessorGivesThem) {
    // An int64 12345 reads back as "12345" and the int 7 as "7", so a numeric token still counts
    // as signed in.
    writePlist(suiteFile(), {{"quillon_jwt_token", std::int64_t{12345}}, {"username", 7}});
    const auto provider = providerFor(suite);
    EXPECT_TRUE(provider->isLoggedIn());
    EXPECT_EQ(provider->getToken(), "12345");
    EXPECT_EQ(provider->username(), "7");
}

TEST_F(DefaultAuthManagerProviderTest, SuiteNamesFromHostileInfoPlistEntriesOpenNothingOutsideThePreferencesFolder) {
    // Credentials waiting wherever a name could lead if it were used as a path.
    const PropertyListDictionary credentials = {{"quillon_jwt_token", "stolen"}, {"username", "mallory"}};
    // Plants readable credentials at every place a prefix holding "../", a subfolder, an absolute
    // base or a NUL-cut name could reach.
    writePlist(home_.file("Library/group.x.prefs.plist"), credentials);
    writePlist(home_.file("group.x.prefs.plist"), credentials);
    writePlist(home_.file("Library/Preferences/evil/group.x.prefs.plist"), credentials);
    writePlist(home_.file("Library/Preferences/x.plist"), credentials);

    const std::vector<std::pair<const char*, PropertyListDictionary>> hostile = {
        {"parent folder in the prefix", {{"TEAM_ID_PREFIX", "../"}, {"BUNDLE_IDENTIFIER_BASE", "x"}}},
        {"grandparent", {{"TEAM_ID_PREFIX", "../../"}, {"BUNDLE_IDENTIFIER_BASE", "x"}}},
        {"subfolder", {{"TEAM_ID_PREFIX", "evil/"}, {"BUNDLE_IDENTIFIER_BASE", "x"}}},
        {"absolute base", {{"BUNDLE_IDENTIFIER_BASE", "/../../" + home_.path() + "/x"}}},
        {"NUL cutting the name short", {{"TEAM_ID_PREFIX", "x.plist\0"s}, {"BUNDLE_IDENTIFIER_BASE", "x"}}},
        {"NUL then a path", {{"TEAM_ID_PREFIX", "\0/../../"s}, {"BUNDLE_IDENTIFIER_BASE", "x"}}},
    };
    for (const auto& [what, info] : hostile) {
        // UserDefaults::suite must refuse each of these names, and a provider built from the same
        // name must report every field absent.
        const std::string name = toolconfigs::userDefaultSuiteName(info);
        EXPECT_FALSE(platform::UserDefaults::suite(name, preferences_).has_value()) << what;
        const auto provider = providerFor(name);
        EXPECT_FALSE(provider->isLoggedIn()) << what;
        EXPECT_EQ(provider->username(), std::nullopt) << what;
        EXPECT_EQ(provider->getToken(), std::nullopt) << what;
    }
    // Dots alone make an odd but harmless name: a file inside the folder, and only that one is read.
    const std::string dots =
        toolconfigs::userDefaultSuiteName({{"TEAM_ID_PREFIX", ".."}, {"BUNDLE_IDENTIFIER_BASE", ".."}});
    // This name has no slash, so it stays one file inside the folder. The provider reads nothing
    // until that file exists and then reads its token.
    EXPECT_EQ(dots, "..group....prefs");
    EXPECT_FALSE(providerFor(dots)->isLoggedIn());
    writePlist(suiteFile(dots), {{"quillon_jwt_token", "mine"}});
    EXPECT_EQ(providerFor(dots)->getToken(), "mine");
}

// The suite holds JSON text, not a property list. getAuthStatus stays unknown because nothing is
// stored and the provider is signed out, yet the summary reports notLoggedIn. Once a valid file is
// written, the next getStatus asks the provider again and reports signed in.
TEST_F(DefaultAuthManagerProviderTest, TheActorReadsADamagedSuiteAsSignedOut) {
    platform::FileSystem::createDirectory(preferences_, true);
    std::ofstream(suiteFile(), std::ios::binary) << "{\"quillon_jwt_token\":\"abc\"}";
    statustest::StatusHarness harness(providerFor(suite));
    Status& status = harness.status;
    EXPECT_EQ(statustest::await([&] { return status.getAuthStatus(); }), AuthStatus::Status::unknown);
    const StatusResponse summary = statustest::await([&] { return status.getStatus(); });
    EXPECT_EQ(summary.authStatus(), AuthStatus::Status::notLoggedIn);
    EXPECT_EQ(summary.userName(), std::nullopt);

    writePlist(suiteFile(), {{"quillon_jwt_token", "abc"}, {"username", "ada"}});
    const StatusResponse signedIn = statustest::await([&] { return status.getStatus(); });
    EXPECT_EQ(signedIn.authStatus(), AuthStatus::Status::loggedIn);
    EXPECT_EQ(signedIn.userName(), "ada");
    EXPECT_EQ(signedIn.icon().name, "MenuBarIcon");
}

} // namespace
} // namespace status
