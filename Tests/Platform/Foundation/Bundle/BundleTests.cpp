/*
 * Checks how Bundle opens an application folder on disk and reads its Info.plist, using folders
 * that the BundleFolders fixture builds under a temporary directory. Each fixture test writes a
 * `<name>.app/Contents` tree, with or without Info.plist bytes serialized in XML or binary form.
 * It then opens the tree with Bundle::withURL and compares the identifier, the raw info entries
 * and the executable URL. A missing or broken plist must still yield a bundle with an empty info
 * dictionary, while a path that is no folder yields none. The main-bundle tests compare
 * Bundle::main with the running program's path from /proc/self/exe and with its embedded
 * Info.plist.
 */
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/PropertyListSerialization.hpp"

#include "Tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

namespace platform {
namespace {

using Format = PropertyListSerialization::Format;

class BundleFolders : public ::testing::Test {
protected:
    // `<name>.app/Contents/` with the Info.plist given as bytes, or with none when the bytes are absent.
    URL makeBundle(const std::string& name, std::optional<std::string> infoPlist) {
        // Everything is built under the fixture's own temporary folder, so bundles from different
        // tests never meet.
        const std::filesystem::path contents = std::filesystem::path(folder_.path()) / (name + ".app") / "Contents";
        // `MacOS` is created even when no Info.plist is written, so the `.app` folder exists in
        // every case and only the plist varies.
        std::filesystem::create_directories(contents / "MacOS");
        if (infoPlist) {
            // Binary mode writes the serialized bytes unchanged. The temporary stream is closed at
            // the end of the statement, before Bundle reads the file.
            std::ofstream(contents / "Info.plist", std::ios::binary) << *infoPlist;
        }
        // Returns the `.app` folder, not `Contents`, so Bundle has to find `Contents/Info.plist`
        // on its own.
        return URL::fileURLWithPath(folder_.file(name + ".app"));
    }

    // Holds two identifier strings, an integer and an empty string, so tests can tell a non-text
    // entry and an empty one from a missing key. CFBundleExecutable matches the bundle name that
    // the typed test uses, so the executable URL can be predicted.
    static std::string infoPlist(Format format) {
        PropertyListDictionary info{
            {"CFBundleIdentifier", PropertyListValue("dev.brennick.QuillonForXcode.ExtensionService")},
            {"CFBundleExecutable", PropertyListValue("Quillon Extension")},
            {"BUNDLE_IDENTIFIER_BASE", PropertyListValue("dev.brennick.QuillonForXcode")},
            {"NUMBER_ENTRY", PropertyListValue(7)},
            {"EMPTY_ENTRY", PropertyListValue("")},
        };
        return PropertyListSerialization::data(PropertyListValue(std::move(info)), format);
    }

    // Each test gets a fresh directory, because gtest builds a new fixture object per test.
    TemporaryDirectory folder_{"quillon-bundle"};
};

// Runs every TEST_P below once per serialization format, which the body fetches with GetParam.
class BundleInfoFormats : public BundleFolders, public ::testing::WithParamInterface<Format> {};

TEST_P(BundleInfoFormats, InfoPlistEntriesKeepTheirTypes) {
    const auto bundle = Bundle::withURL(makeBundle("Quillon Extension", infoPlist(GetParam())));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundleIdentifier(), "dev.brennick.QuillonForXcode.ExtensionService");

    const PropertyListValue* base = bundle->objectForInfoDictionaryKey("BUNDLE_IDENTIFIER_BASE");
    ASSERT_NE(base, nullptr);
    ASSERT_NE(base->string(), nullptr);
    EXPECT_EQ(*base->string(), "dev.brennick.QuillonForXcode");

    // Present but not text: a reader can tell this from a missing entry.
    const PropertyListValue* number = bundle->objectForInfoDictionaryKey("NUMBER_ENTRY");
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->string(), nullptr);
    EXPECT_EQ(number->integer(), 7);

    // An empty string is still a present string: the accessor returns a non-null pointer to "".
    const PropertyListValue* empty = bundle->objectForInfoDictionaryKey("EMPTY_ENTRY");
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(empty->string(), nullptr);
    EXPECT_EQ(*empty->string(), "");

    // An absent key gives nullptr, which differs from the non-null results above.
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("MISSING"), nullptr);
    // The executable URL is `Contents/MacOS/<CFBundleExecutable>` under the bundle folder,
    // although the fixture never writes that file.
    EXPECT_EQ(bundle->executableURL(),
              URL::fileURLWithPath(folder_.file("Quillon Extension.app/Contents/MacOS/Quillon Extension")));
}

// The name generator turns each parameter into a readable suffix, XML or Binary, instead of an
// index.
INSTANTIATE_TEST_SUITE_P(Bundle, BundleInfoFormats, ::testing::Values(Format::xml, Format::binary),
                         [](const auto& info) { return info.param == Format::xml ? "XML" : "Binary"; });

TEST_F(BundleFolders, BrokenInfoPlistsReadAsEmpty) {
    // Each case is one way for Info.plist to be unusable: absent, zero bytes, unterminated XML, a
    // binary header followed by junk (the explicit length keeps exactly 20 bytes), and a valid
    // plist whose root is an array rather than a dictionary.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Missing", std::nullopt},
        {"Empty", std::string()},
        {"Corrupt", std::string("<plist><dict><key>CFBundleIdentifier</key><string>x")},
        {"Binary garbage", std::string("bplist00\x01\x02\x03 not really", 20)},
        {"Array root",
         PropertyListSerialization::data(PropertyListValue(PropertyListArray{PropertyListValue("x")}), Format::xml)},
    };
    // The case name doubles as the bundle name, so each case gets its own folder, and it is
    // streamed into every failure message.
    for (const auto& [name, bytes] : cases) {
        const auto bundle = Bundle::withURL(makeBundle(name, bytes));
        ASSERT_TRUE(bundle) << name;
        EXPECT_TRUE(bundle->infoDictionary().empty()) << name;
        EXPECT_EQ(bundle->bundleIdentifier(), std::nullopt) << name;
        EXPECT_EQ(bundle->executableURL(), std::nullopt) << name;
    }
}

// No bundle opens for a path that does not exist, for a regular file, or for a URL that is not a
// file URL.
TEST_F(BundleFolders, NoBundleWhereNoFolderIs) {
    EXPECT_FALSE(Bundle::withURL(URL::fileURLWithPath(folder_.file("Absent.app"))));
    std::ofstream(folder_.file("plain-file")) << "x";
    EXPECT_FALSE(Bundle::withURL(URL::fileURLWithPath(folder_.file("plain-file"))));
    // Dereferences the optional directly, so this line relies on withString accepting the https
    // text.
    EXPECT_FALSE(Bundle::withURL(*URL::withString("https://example.com/X.app")));
}

// A CFBundleExecutable entry that is not text gives no executable URL; the entry is not converted
// to a name.
TEST_F(BundleFolders, ANonTextExecutableEntryNamesNoExecutable) {
    const std::string plist = PropertyListSerialization::data(
        PropertyListValue(PropertyListDictionary{{"CFBundleExecutable", PropertyListValue(true)}}), Format::xml);
    const auto bundle = Bundle::withURL(makeBundle("Odd", plist));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->executableURL(), std::nullopt);
}

// One row of the main-bundle table: an executable path and the folder expected as its bundle.
struct ExecutableCase {
    const char* executable;
    const char* bundle;
};

// Makes gtest print the executable path for a failing row, instead of the struct's raw bytes.
void PrintTo(const ExecutableCase& test, std::ostream* out) {
    *out << test.executable;
}

class MainBundleFolder : public ::testing::TestWithParam<ExecutableCase> {};

TEST_P(MainBundleFolder, IsTheApplicationAroundTheExecutableOrItsFolder) {
    EXPECT_EQ(Bundle::bundleURLForExecutable(URL::fileURLWithPath(GetParam().executable)).path(), GetParam().bundle);
}

// An executable in `<name>.app/Contents/MacOS/` yields the enclosing `.app`, and for nested apps
// the innermost one. Any other layout falls back to the executable's own folder: no `MacOS`, no
// `.app` above `Contents`, an `.app` with an empty name, or a file at the root (giving `/`).
INSTANTIATE_TEST_SUITE_P(
    Bundle, MainBundleFolder,
    ::testing::Values(ExecutableCase{"/Applications/Quillon.app/Contents/MacOS/Parlex", "/Applications/Quillon.app"},
                      ExecutableCase{"/opt/x/Q.app/Contents/Library/LoginItems/P.app/Contents/MacOS/p",
                                     "/opt/x/Q.app/Contents/Library/LoginItems/P.app"},
                      ExecutableCase{"/usr/local/bin/parlex", "/usr/local/bin"},
                      ExecutableCase{"/Q.app/Contents/parlex", "/Q.app/Contents"},
                      ExecutableCase{"/opt/Contents/MacOS/parlex", "/opt/Contents/MacOS"},
                      ExecutableCase{"/opt/.app/Contents/MacOS/parlex", "/opt/.app/Contents/MacOS"},
                      ExecutableCase{"/parlex", "/"}));

TEST(MainBundle, IsTheFolderOfThisProgramWithItsEmbeddedInfoPlist) {
    // /proc/self/exe is the Linux link to the running program, so this test relies on a Linux
    // host.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe");
    const Bundle& bundle = Bundle::main();
    // The test program sits in no `.app`, so by the fallback rule its bundle is its own folder.
    EXPECT_EQ(bundle.bundleURL(), URL::fileURLWithPath(executable.parent_path().string()));
    EXPECT_EQ(bundle.executableURL(), URL::fileURLWithPath(executable.string()));
    // Bundle::main returns a reference to the same object on every call.
    EXPECT_EQ(&bundle, &Bundle::main());

    // These values come from the Info.plist embedded in the test binary; the final check shows the
    // main bundle's dictionary is exactly that embedded one.
    EXPECT_EQ(bundle.bundleIdentifier(), "dev.brennick.tests.BundleTests");
    const PropertyListValue* base = bundle.objectForInfoDictionaryKey("BUNDLE_IDENTIFIER_BASE");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(*base->string(), "dev.brennick.Embedded");
    const PropertyListValue* team = bundle.objectForInfoDictionaryKey("TEAM_ID_PREFIX");
    ASSERT_NE(team, nullptr);
    EXPECT_EQ(team->string(), nullptr);
    EXPECT_EQ(team->integer(), 42);
    const PropertyListValue* name = bundle.objectForInfoDictionaryKey("HOST_APP_NAME");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(*name->string(), "Quillon f\xC3\xBCr Xcode \xE2\x80\x93 \xE2\x80\x9Ctests\xE2\x80\x9D");
    EXPECT_EQ(Bundle::embeddedInfoDictionary(), bundle.infoDictionary());
}

TEST(MainBundle, NamesTheSiblingExtensionApplication) {
    // No "Quillon Extension.app" lies beside the test program, so no bundle opens there.
    const URL extension = Bundle::main().bundleURL().appendingPathComponent("Quillon Extension.app");
    // Joining a component and then deleting it returns the bundle URL unchanged.
    EXPECT_EQ(extension.deletingLastPathComponent(), Bundle::main().bundleURL());
    EXPECT_FALSE(Bundle::withURL(extension));
}

} // namespace
} // namespace platform
