/*
 * Tests URL, which holds either a file path or the text of another URL. A file path is normalized
 * to one spelling with a percent-encoded text form; other URL text is kept as given. The tables
 * check how file paths collapse repeated and trailing slashes while keeping `.` and `..`, and how
 * components, extensions and parents split. Other tests cover joining, walking up to the root,
 * parsing file and non-file text, and text that does not parse.
 */
#include "Platform/Foundation/URL.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

namespace platform {
namespace {

// One row: the path given, the path() expected back, and the expected absoluteString.
struct PathCase {
    const char* input;
    const char* path;
    const char* absoluteString;
};

// Prints the input path for a failing row instead of raw struct bytes.
void PrintTo(const PathCase& test, std::ostream* out) {
    *out << test.input;
}

class FileURLPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(FileURLPaths, HaveOneSpellingAndAnEncodedText) {
    const URL url = URL::fileURLWithPath(GetParam().input);
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(url.path(), GetParam().path);
    EXPECT_EQ(url.absoluteString(), GetParam().absoluteString);
    EXPECT_EQ(url.scheme(), "file");
}

// Repeated slashes collapse and a trailing slash is dropped, but `.` and `..` are kept as written.
// In the text form, space, `%`, `#`, `?` and bytes above ASCII are percent-encoded, for example
// `100%` becomes `100%25`.
INSTANTIATE_TEST_SUITE_P(URL, FileURLPaths,
                         ::testing::Values(PathCase{"/", "/", "file:///"},
                                           PathCase{"/Applications/X.app/", "/Applications/X.app",
                                                    "file:///Applications/X.app"},
                                           PathCase{"//tmp///a//b", "/tmp/a/b", "file:///tmp/a/b"},
                                           PathCase{"/tmp/Quillon Extension.app", "/tmp/Quillon Extension.app",
                                                    "file:///tmp/Quillon%20Extension.app"},
                                           PathCase{"/tmp/f\xC3\xBCr/100%/a#b?c", "/tmp/f\xC3\xBCr/100%/a#b?c",
                                                    "file:///tmp/f%C3%BCr/100%25/a%23b%3Fc"},
                                           PathCase{"/a/./b/../c", "/a/./b/../c", "file:///a/./b/../c"}));

TEST(URL, RelativePathIsTakenAgainstTheCurrentFolder) {
    const URL url = URL::fileURLWithPath("some/file.txt");
    // A relative path is resolved against the process's current folder when the URL is made.
    EXPECT_EQ(url.path(), (std::filesystem::current_path() / "some/file.txt").string());
}

struct ComponentCase {
    const char* path;
    const char* last;
    const char* extension;
    const char* parent;
};

void PrintTo(const ComponentCase& test, std::ostream* out) {
    *out << test.path;
}

class FileURLComponents : public ::testing::TestWithParam<ComponentCase> {};

TEST_P(FileURLComponents, SplitAsPathsDo) {
    const URL url = URL::fileURLWithPath(GetParam().path);
    EXPECT_EQ(url.lastPathComponent(), GetParam().last);
    EXPECT_EQ(url.pathExtension(), GetParam().extension);
    EXPECT_EQ(url.deletingLastPathComponent().path(), GetParam().parent);
}

// The extension is the text after the last dot, but only when that dot is neither first nor last:
// `.hidden`, `.app` and `trailing.` have none, and `archive.tar.gz` gives `gz`. The root's last
// component is `/` and its parent is itself.
INSTANTIATE_TEST_SUITE_P(URL, FileURLComponents,
                         ::testing::Values(ComponentCase{"/Applications/X.app", "X.app", "app", "/Applications"},
                                           ComponentCase{"/a", "a", "", "/"}, ComponentCase{"/", "/", "", "/"},
                                           ComponentCase{"/a/.hidden", ".hidden", "", "/a"},
                                           ComponentCase{"/a/archive.tar.gz", "archive.tar.gz", "gz", "/a"},
                                           ComponentCase{"/a/trailing.", "trailing.", "", "/a"},
                                           ComponentCase{"/a/.app", ".app", "", "/a"}));

TEST(URL, AppendingPathComponentJoinsWithExactlyOneSlash) {
    const URL folder = URL::fileURLWithPath("/Applications");
    EXPECT_EQ(folder.appendingPathComponent("Quillon Extension.app").path(), "/Applications/Quillon Extension.app");
    // The component's own leading and trailing slashes are dropped, and an empty component leaves
    // the path unchanged.
    EXPECT_EQ(folder.appendingPathComponent("/X.app/").path(), "/Applications/X.app");
    EXPECT_EQ(folder.appendingPathComponent("").path(), "/Applications");
    EXPECT_EQ(URL::fileURLWithPath("/").appendingPathComponent("tmp").path(), "/tmp");
    EXPECT_EQ(folder.appendingPathComponent("Contents/MacOS").lastPathComponent(), "MacOS");
}

TEST(URL, WalkingUpEndsAtTheRoot) {
    URL url = URL::fileURLWithPath("/a/b/c");
    // Five steps up from a three-level path: once `/` is reached, further steps stay there.
    for (int step = 0; step < 5; ++step) {
        url = url.deletingLastPathComponent();
    }
    EXPECT_EQ(url.path(), "/");
}

TEST(URL, FileURLTextIsDecodedIntoAPath) {
    // The trailing slash is dropped and `%20` is decoded, so the result equals the URL built from
    // the plain path.
    const auto url = URL::withString("file:///tmp/Quillon%20Extension.app/");
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->isFileURL());
    EXPECT_EQ(url->path(), "/tmp/Quillon Extension.app");
    EXPECT_EQ(*url, URL::fileURLWithPath("/tmp/Quillon Extension.app"));
    // A file URL may name `localhost` as its host; any other host is refused.
    EXPECT_TRUE(URL::withString("file://localhost/etc/hosts"));
    EXPECT_FALSE(URL::withString("file://elsewhere/etc/hosts"));
}

TEST(URL, OtherURLsKeepTheirText) {
    const char* text = "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";
    // Text with a scheme other than file is kept exactly as given, and the scheme is the part
    // before the first colon.
    const auto settings = URL::withString(text);
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->isFileURL());
    EXPECT_EQ(settings->absoluteString(), text);
    EXPECT_EQ(settings->scheme(), "x-apple.systempreferences");

    // scheme() is lower-cased while absoluteString keeps the original case. path() is decoded,
    // appending encodes the new component and keeps the query, and deleting leaves a trailing
    // slash.
    const auto web = URL::withString("HTTPS://example.com/avatars/a%20b.png?size=2");
    ASSERT_TRUE(web);
    EXPECT_EQ(web->scheme(), "https");
    EXPECT_EQ(web->path(), "/avatars/a b.png");
    EXPECT_EQ(web->lastPathComponent(), "a b.png");
    EXPECT_EQ(web->pathExtension(), "png");
    EXPECT_EQ(web->appendingPathComponent("c d").absoluteString(),
              "HTTPS://example.com/avatars/a%20b.png/c%20d?size=2");
    EXPECT_EQ(web->deletingLastPathComponent().absoluteString(), "HTTPS://example.com/avatars/?size=2");
}

TEST(URL, TextThatIsNoURLGivesNothing) {
    // Each of these is refused: a raw space, a `%` not followed by two hex digits, and an unclosed
    // bracketed host.
    EXPECT_FALSE(URL::withString("has space"));
    EXPECT_FALSE(URL::withString("http://example.com/%zz"));
    EXPECT_FALSE(URL::withString("http://[::1"));
}

} // namespace
} // namespace platform
