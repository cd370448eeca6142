/*
 * Checks suites of stored preferences, each a property-list file named after the suite inside a
 * preferences folder. The tests cover which names may be opened, where the file lands, how
 * unreadable files and each value type read back as text, and how writes behave. The fixture gives
 * each test a fresh temporary home and passes its Library/Preferences path to every suite it
 * opens; writeFile puts raw bytes there and writeSuite an XML property list. A suite reads the
 * file when it is opened, and set and removeObject write it back.
 */
#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/PropertyListSerialization.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace platform {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

class UserDefaultsTest : public ::testing::Test {
protected:
    std::optional<UserDefaults> open(std::string_view name = "group.dev.example.prefs") {
        return UserDefaults::suite(name, preferences_);
    }
    void writeFile(const std::string& name, std::string_view bytes) {
        // The folder is made first so that raw bytes can be written before any suite has written
        // there.
        FileSystem::createDirectory(preferences_, true);
        std::ofstream(FileSystem::appendingPathComponent(preferences_, name), std::ios::binary) << bytes;
    }
    void writeSuite(PropertyListDictionary values, std::string_view name = "group.dev.example.prefs") {
        writeFile(std::string(name) + ".plist",
                  PropertyListSerialization::data(PropertyListValue(std::move(values)),
                                                  PropertyListSerialization::Format::xml));
    }

    // home_ is declared before preferences_, so it is already built when preferences_ is
    // initialised from it. Swapping the two declarations would call file() on an unconstructed
    // member.
    TemporaryDirectory home_{"quillon-defaults"};
    std::string preferences_ = home_.file("Library/Preferences");
};

TEST_F(UserDefaultsTest, NamesThatCouldLeaveThePreferencesFolderCannotBeOpened) {
    // The s suffix keeps embedded NUL characters, so names that hide a path after a NUL are tested
    // too. Each name is refused both with the test's folder and with the standard one.
    for (const std::string& name :
         {""s, "."s, ".."s, "/"s, "a/b"s, "../group.x.prefs"s, "/etc/passwd"s, "group.\0/../x"s, "x\0"s}) {
        EXPECT_FALSE(UserDefaults::suite(name, preferences_).has_value()) << name;
        EXPECT_FALSE(UserDefaults::suite(name).has_value()) << name;
    }
}

TEST_F(UserDefaultsTest, OddButHarmlessNamesStayInsideTheFolder) {
    // Names made only of dots, or holding spaces or non-ASCII letters, open. Their file is exactly
    // the folder, a slash, the name and .plist.
    for (const std::string& name : {"..."s, "..group..prefs"s, ".hidden"s, "group. .prefs"s, "名前.prefs"s}) {
        auto suite = open(name);
        ASSERT_TRUE(suite.has_value()) << name;
        EXPECT_EQ(suite->path(), preferences_ + "/" + name + ".plist");
        ASSERT_TRUE(suite->set("key", "value")) << name;
    }
    // Everything written landed in the folder itself, nowhere else.
    EXPECT_EQ(FileSystem::contentsOfDirectory(home_.path()), std::vector<std::string>{"Library"});
    EXPECT_EQ(FileSystem::contentsOfDirectory(preferences_).size(), 5u);
}

TEST_F(UserDefaultsTest, TheStandardFolderIsInTheHomeFolder) {
    EXPECT_TRUE(UserDefaults::standardPreferencesDirectory().ends_with("/Library/Preferences"));
    // Only path() is asked for; no value is set in the standard folder.
    EXPECT_EQ(UserDefaults::suite("group.x.prefs")->path(),
              UserDefaults::standardPreferencesDirectory() + "/group.x.prefs.plist");
}

// With no file, and then with plain text, an empty file, bytes starting like a binary property
// list, and a list whose root is an array, the suite still opens and every key reads as absent.
TEST_F(UserDefaultsTest, AMissingDamagedOrNonDictionaryFileReadsAsAnEmptySuite) {
    EXPECT_EQ(open()->object("key"), nullptr);
    for (std::string_view bytes :
         {"not a property list"sv, ""sv, "bplist00\xff\xff"sv,
          "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>key</string></array></plist>"sv}) {
        writeFile("group.dev.example.prefs.plist", bytes);
        const auto suite = open();
        ASSERT_TRUE(suite.has_value());
        EXPECT_EQ(suite->object("key"), nullptr);
        EXPECT_EQ(suite->string("key"), std::nullopt);
    }
}

// string() turns integers and reals into text, so a whole real such as 3.0 becomes "3", and turns
// booleans into "1" or "0". Dates, data, arrays, dictionaries and missing keys give nothing.
TEST_F(UserDefaultsTest, TextAccessorGivesTextAndNumbersOnly) {
    writeSuite({{"text", "abc"},
                {"empty", ""},
                {"integer", std::int64_t{-42}},
                {"real", 1.5},
                {"whole", 3.0},
                {"yes", true},
                {"no", false},
                {"date", PropertyListDate{0}},
                {"data", PropertyListData{1, 2}},
                {"array", PropertyListArray{"abc"}},
                {"dictionary", PropertyListDictionary{{"k", "v"}}}});
    const auto suite = open();
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {{"text", "abc"},
                                                                                   {"empty", ""},
                                                                                   {"integer", "-42"},
                                                                                   {"real", "1.5"},
                                                                                   {"whole", "3"},
                                                                                   {"yes", "1"},
                                                                                   {"no", "0"},
                                                                                   {"date", std::nullopt},
                                                                                   {"data", std::nullopt},
                                                                                   {"array", std::nullopt},
                                                                                   {"dictionary", std::nullopt},
                                                                                   {"missing", std::nullopt}};
    for (const auto& [key, expected] : cases) {
        EXPECT_EQ(suite->string(key), expected) << key;
    }
}

// A suite opened before the file existed keeps its empty view; only a later open sees the stored
// name.
TEST_F(UserDefaultsTest, EachOpenReadsTheFileAnew) {
    const auto before = open();
    writeSuite({{"username", "ada"}});
    EXPECT_EQ(before->string("username"), std::nullopt);
    EXPECT_EQ(open()->string("username"), "ada");
}

TEST_F(UserDefaultsTest, AWriteKeepsWhatOthersWroteSinceTheOpenAndLeavesNoTemporaryFile) {
    // Both suites are opened before either writes. The reopened suite holding both keys shows that
    // first's later write did not overwrite the username that second had stored.
    auto first = open();
    auto second = open();
    ASSERT_TRUE(second->set("username", "ada"));
    ASSERT_TRUE(first->set("quillon_jwt_token", "t"));
    const auto reopened = open();
    EXPECT_EQ(reopened->string("username"), "ada");
    EXPECT_EQ(reopened->string("quillon_jwt_token"), "t");
    // Removing a key changes both the file and the remover's own view.
    ASSERT_TRUE(first->removeObject("username"));
    EXPECT_EQ(open()->string("username"), std::nullopt);
    EXPECT_EQ(first->string("username"), std::nullopt);
    // The folder holds only the plist, so no temporary file is left behind after the writes.
    EXPECT_EQ(FileSystem::contentsOfDirectory(preferences_), std::vector<std::string>{"group.dev.example.prefs.plist"});
    // The file is a whole property list that any reader takes.
    const PropertyListValue stored =
        PropertyListSerialization::propertyListWithContentsOfFile(preferences_ + "/group.dev.example.prefs.plist");
    ASSERT_NE(stored.dictionary(), nullptr);
    // One key is left: the token, since username was removed.
    EXPECT_EQ(stored.dictionary()->size(), 1u);
    // Only the owner may read or write the file, so its permission bits must be exactly 0600.
    struct stat status {};
    ASSERT_EQ(::stat((preferences_ + "/group.dev.example.prefs.plist").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u); // it holds the sign-in token
}

TEST_F(UserDefaultsTest, AWriteThatCannotReachTheDiskReportsItAndKeepsTheValueInMemory) {
    // A plain file named Library keeps the preferences folder from being created, so the write
    // cannot reach the disk.
    std::ofstream(home_.file("Library")) << "a file where the folder should be";
    auto suite = open();
    EXPECT_FALSE(suite->set("username", "ada"));
    EXPECT_EQ(suite->string("username"), "ada");
}

TEST_F(UserDefaultsTest, ReadersNeverSeeAHalfWrittenFile) {
    // Big values make a torn write likely if the file were rewritten in place.
    const std::string big(200'000, 'x');
    ASSERT_TRUE(open()->set("quillon_jwt_token", big));
    std::atomic<bool> done{false};
    // Each round opens the suite anew and rewrites the 200 000-character token as one repeated
    // letter, a through z in turn. A read that mixes letters therefore shows a torn file.
    std::thread writer([&] {
        for (int round = 0; round < 40; ++round) {
            auto suite = open();
            EXPECT_TRUE(suite->set("quillon_jwt_token", std::string(200'000, static_cast<char>('a' + round % 26))));
        }
        done = true;
    });
    int reads = 0;
    int torn = 0;
    // Reading goes on until the writer is done, and happens at least once, so the check cannot
    // pass with zero reads.
    while (!done || reads == 0) {
        const auto token = open()->string("quillon_jwt_token");
        // The size test comes first, so front() is never taken on an empty token. A token whose
        // characters are not all equal to its first one counts as torn.
        if (!token || token->size() != big.size() ||
            std::count(token->begin(), token->end(), token->front()) != static_cast<long>(big.size())) {
            ++torn;
        }
        ++reads;
    }
    writer.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}

} // namespace
} // namespace platform
