/*
 * Checks how the two user-defaults suite names are built from an info dictionary: team prefix,
 * then "group.", then the bundle identifier base, then ".prefs" or ".autoApproval.prefs". The
 * first test feeds built dictionaries, and the second reads the running test program's own info
 * plist.
 */
#include "Platform/Foundation/PropertyListValue.hpp"
#include "ToolConfigs/UserDefaultSuiteName.hpp"

#include <gtest/gtest.h>

namespace toolconfigs {
namespace {

using platform::PropertyListArray;
using platform::PropertyListDictionary;

// The pieces are joined with no separator added, so prefix "ABC" gives "ABCgroup.b.prefs". A
// missing entry, or one that is not a string (the number 42, an array), counts as empty, so base
// 42 gives "T.group..prefs".
TEST(UserDefaultSuiteNameTest, NamesAreFormedFromBothEntriesCharacterForCharacter) {
    struct Case {
        const char* what;
        PropertyListDictionary info;
        std::string general;
        std::string autoApproval;
    };
    const std::vector<Case> cases = {
        {"both entries",
         {{"TEAM_ID_PREFIX", "ABCDE12345."}, {"BUNDLE_IDENTIFIER_BASE", "dev.example.Product"}},
         "ABCDE12345.group.dev.example.Product.prefs",
         "ABCDE12345.group.dev.example.Product.autoApproval.prefs"},
        {"prefix without its dot",
         {{"TEAM_ID_PREFIX", "ABC"}, {"BUNDLE_IDENTIFIER_BASE", "b"}},
         "ABCgroup.b.prefs",
         "ABCgroup.b.autoApproval.prefs"},
        {"no team prefix",
         {{"BUNDLE_IDENTIFIER_BASE", "dev.example.Product"}},
         "group.dev.example.Product.prefs",
         "group.dev.example.Product.autoApproval.prefs"},
        {"base is a number",
         {{"TEAM_ID_PREFIX", "T."}, {"BUNDLE_IDENTIFIER_BASE", std::int64_t{42}}},
         "T.group..prefs",
         "T.group..autoApproval.prefs"},
        {"prefix is an array",
         {{"TEAM_ID_PREFIX", PropertyListArray{"T."}}, {"BUNDLE_IDENTIFIER_BASE", "b"}},
         "group.b.prefs",
         "group.b.autoApproval.prefs"},
        {"no entries", {}, "group..prefs", "group..autoApproval.prefs"},
        {"non-ASCII kept as is",
         {{"TEAM_ID_PREFIX", "チーム."}, {"BUNDLE_IDENTIFIER_BASE", "dév"}},
         "チーム.group.dév.prefs",
         "チーム.group.dév.autoApproval.prefs"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(userDefaultSuiteName(c.info), c.general) << c.what;
        EXPECT_EQ(autoApprovalUserDefaultSuiteName(c.info), c.autoApproval) << c.what;
    }
}

// The test binary's info plist must hold the prefix TEAM123. and the base dev.example.Product; the
// second check asks that repeated reads agree.
TEST(UserDefaultSuiteNameTest, TheRunningProgramsInfoPlistNamesTheSuitesTheSameAtEveryRead) {
    EXPECT_EQ(userDefaultSuiteName(), "TEAM123.group.dev.example.Product.prefs");
    EXPECT_EQ(userDefaultSuiteName(), userDefaultSuiteName());
    EXPECT_EQ(autoApprovalUserDefaultSuiteName(), "TEAM123.group.dev.example.Product.autoApproval.prefs");
}

} // namespace
} // namespace toolconfigs
