/*
 * Tests PropertyListSerialization, which turns a PropertyListValue tree into XML or binary
 * property-list bytes and reads either form back. everyKind builds one dictionary that holds each
 * value kind, including the int64 extremes, an empty array and a nested dictionary. The
 * parameterized tests round-trip that tree through both formats, then feed truncated or randomly
 * damaged copies back to the reader, which must either return a value or throw PropertyListError.
 * The remaining tests cover a hand-written XML file, accessor typing, rejected input, the nesting
 * limit, file errors and values a format refuses to write.
 */
#include "Platform/Foundation/PropertyListSerialization.hpp"

#include "Tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

namespace platform {
namespace {

using Format = PropertyListSerialization::Format;

// Builds a fresh tree on each call, so a read result can be compared with a second call's value.
// The text entry contains `&` and `<tags>`, which the XML writer has to escape, and the int64
// extremes catch any lost bits.
PropertyListValue everyKind() {
    PropertyListDictionary nested{{"inner", PropertyListValue("value")}, {"count", PropertyListValue(3)}};
    PropertyListDictionary root{
        {"text", PropertyListValue("Quillon f\xC3\xBCr Xcode \xE2\x80\x93 \xE2\x80\x9Cquoted\xE2\x80\x9D & <tags>")},
        {"empty", PropertyListValue("")},
        {"zero", PropertyListValue(0)},
        {"negative", PropertyListValue(-5)},
        {"largest", PropertyListValue(std::numeric_limits<std::int64_t>::max())},
        {"smallest", PropertyListValue(std::numeric_limits<std::int64_t>::min())},
        {"real", PropertyListValue(0.1)},
        {"yes", PropertyListValue(true)},
        {"no", PropertyListValue(false)},
        {"date", PropertyListValue(PropertyListDate{757382400})},
        {"data", PropertyListValue(PropertyListData{0, 1, 2, 255, 0})},
        {"array", PropertyListValue(PropertyListArray{PropertyListValue("a"), PropertyListValue(2),
                                                      PropertyListValue(PropertyListArray{})})},
        {"dictionary", PropertyListValue(std::move(nested))},
    };
    return PropertyListValue(std::move(root));
}

class PropertyListFormats : public ::testing::TestWithParam<Format> {};

TEST_P(PropertyListFormats, EveryKindSurvivesARoundTrip) {
    const PropertyListValue original = everyKind();
    const std::string bytes = PropertyListSerialization::data(original, GetParam());
    const PropertyListValue read = PropertyListSerialization::propertyList(bytes);
    // Whole-tree equality comes first; the spot checks after it confirm that kinds survive, for
    // example that `real` is still a real and not an integer.
    EXPECT_EQ(read, original);

    // Dereferences without a check, so this relies on the root read back being a dictionary.
    const PropertyListDictionary& dictionary = *read.dictionary();
    EXPECT_EQ(valueForKey(dictionary, "negative")->integer(), -5);
    EXPECT_EQ(valueForKey(dictionary, "real")->kind(), PropertyListValue::Kind::real);
    EXPECT_EQ(valueForKey(dictionary, "yes")->boolean(), true);
    EXPECT_EQ(valueForKey(dictionary, "dictionary")->dictionary()->size(), 2u);
}

TEST_P(PropertyListFormats, EveryTruncationIsRefusedNeverCrashes) {
    const std::string bytes = PropertyListSerialization::data(everyKind(), GetParam());
    // Steps of 7 keep the loop short while still cutting at many different offsets, starting with
    // the empty input at length 0.
    for (std::size_t length = 0; length < bytes.size(); length += 7) {
        try {
            // A cut that still parses (XML may end inside trailing blanks) must at least yield a value.
            (void)PropertyListSerialization::propertyList(std::string_view(bytes).substr(0, length));
        } catch (const PropertyListError& error) {
            // A refusal must carry readCorrupt. Any other exception type escapes the catch and
            // fails the test.
            EXPECT_EQ(error.code(), PropertyListError::readCorrupt);
        }
    }
}

TEST_P(PropertyListFormats, DamagedBytesAreRefusedOrReadNeverCrash) {
    const std::string original = PropertyListSerialization::data(everyKind(), GetParam());
    // A fixed seed makes the damage identical on every run, so a failure can be reproduced.
    std::mt19937 random(20240101);
    for (int round = 0; round < 400; ++round) {
        std::string damaged = original;
        for (int flip = 0; flip < 3; ++flip) {
            // Three random positions per round get random bytes. A position may repeat and a new
            // byte may equal the old one, so some rounds leave the bytes intact.
            damaged[random() % damaged.size()] = static_cast<char>(random());
        }
        // Both outcomes pass: a value or a PropertyListError. Only a crash or another exception
        // type fails.
        try {
            (void)PropertyListSerialization::propertyList(damaged);
        } catch (const PropertyListError&) {
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PropertyList, PropertyListFormats, ::testing::Values(Format::xml, Format::binary),
                         [](const auto& info) { return info.param == Format::xml ? "XML" : "Binary"; });

TEST(PropertyList, ReadsAHandWrittenInfoPlist) {
    // Written as a plist file usually looks: XML declaration, DOCTYPE, a comment, tab indentation,
    // entities in text and base64 inside `<data>`.
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<!-- a comment -->
	<key>BUNDLE_IDENTIFIER_BASE</key>
	<string>dev.brennick.QuillonForXcode</string>
	<key>Number</key>
	<integer>-12</integer>
	<key>Ratio</key>
	<real>2.5</real>
	<key>Flag</key>
	<true/>
	<key>Escaped</key>
	<string>a &amp; b &lt;c&gt;</string>
	<key>Blob</key>
	<data>AAEC</data>
	<key>List</key>
	<array><string>x</string><false/></array>
</dict>
</plist>
)";
    const PropertyListValue value = PropertyListSerialization::propertyList(xml);
    const PropertyListDictionary& info = *value.dictionary();
    EXPECT_EQ(*valueForKey(info, "BUNDLE_IDENTIFIER_BASE")->string(), "dev.brennick.QuillonForXcode");
    EXPECT_EQ(valueForKey(info, "Number")->integer(), -12);
    EXPECT_EQ(valueForKey(info, "Ratio")->number(), 2.5);
    EXPECT_EQ(valueForKey(info, "Flag")->boolean(), true);
    EXPECT_EQ(*valueForKey(info, "Escaped")->string(), "a & b <c>");
    // The base64 text of `<data>` is decoded into raw bytes, not kept as a string.
    EXPECT_EQ(*valueForKey(info, "Blob")->data(), (PropertyListData{0, 1, 2}));
    EXPECT_EQ(valueForKey(info, "List")->array()->size(), 2u);
    EXPECT_EQ(valueForKey(info, "Missing"), nullptr);
}

// number() also answers for integers (42 gives 42.0), but no accessor converts between text,
// booleans and numbers. Values of different kinds compare unequal even when numerically equal.
TEST(PropertyList, AccessorsAnswerOnlyForTheirOwnKind) {
    const PropertyListValue number(42);
    EXPECT_EQ(number.string(), nullptr);
    EXPECT_EQ(number.boolean(), std::nullopt);
    EXPECT_EQ(number.number(), 42.0);
    const PropertyListValue text("42");
    EXPECT_EQ(text.integer(), std::nullopt);
    EXPECT_EQ(text.number(), std::nullopt);
    const PropertyListValue flag(true);
    EXPECT_EQ(flag.integer(), std::nullopt);
    EXPECT_EQ(flag.string(), nullptr);
    EXPECT_NE(PropertyListValue(1), PropertyListValue(true));
    EXPECT_NE(PropertyListValue(1), PropertyListValue(1.0));
}

TEST(PropertyList, BytesThatAreNoPropertyListAreRefused) {
    // Each input fails in its own way: empty, arbitrary text, a binary header with nothing after
    // it, a header followed by 0xff bytes (explicit length 12), unclosed XML, a key without a
    // value, and 64 zero bytes.
    for (const std::string& bytes :
         {std::string(), std::string("garbage"), std::string("bplist00"), std::string("bplist00\xff\xff\xff\xff", 12),
          std::string("<plist><dict>"), std::string("<plist><dict><key>a</key></plist>"), std::string(64, '\0')}) {
        EXPECT_THROW((void)PropertyListSerialization::propertyList(bytes), PropertyListError) << bytes;
    }
}

// 2000 well-formed nested arrays must be refused by a depth limit with PropertyListError, rather
// than read by unbounded recursion.
TEST(PropertyList, DeepNestingIsRefusedInsteadOfExhaustingTheStack) {
    std::string xml = "<plist>";
    for (int depth = 0; depth < 2000; ++depth) {
        xml += "<array>";
    }
    for (int depth = 0; depth < 2000; ++depth) {
        xml += "</array>";
    }
    xml += "</plist>";
    EXPECT_THROW((void)PropertyListSerialization::propertyList(xml), PropertyListError);
}

// A missing file reports fileReadNoSuchFile in the Cocoa error domain. A folder only has to throw.
// A file that is read but does not parse reports readCorrupt, like corrupt bytes in memory.
TEST(PropertyList, FilesThatCannotBeReadReportWhy) {
    const TemporaryDirectory folder;
    try {
        (void)PropertyListSerialization::propertyListWithContentsOfFile(folder.file("missing.plist"));
        FAIL() << "a missing file was read";
    } catch (const PropertyListError& error) {
        EXPECT_EQ(error.code(), PropertyListError::fileReadNoSuchFile);
        EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
    }
    EXPECT_THROW((void)PropertyListSerialization::propertyListWithContentsOfFile(folder.path()), PropertyListError);
    std::ofstream(folder.file("corrupt.plist")) << "<plist><dict><key>x";
    try {
        (void)PropertyListSerialization::propertyListWithContentsOfFile(folder.file("corrupt.plist"));
        FAIL() << "a corrupt file was read";
    } catch (const PropertyListError& error) {
        EXPECT_EQ(error.code(), PropertyListError::readCorrupt);
    }
}

TEST(PropertyList, ReadsAWholeFileInEitherFormat) {
    const TemporaryDirectory folder;
    for (const Format format : {Format::xml, Format::binary}) {
        const std::string path = folder.file("value.plist");
        // The same path is reused, so trunc makes the second format fully replace the first file's
        // bytes.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << PropertyListSerialization::data(everyKind(), format);
        EXPECT_EQ(PropertyListSerialization::propertyListWithContentsOfFile(path), everyKind());
    }
}

TEST(PropertyList, WritingRefusesWhatTheFormatCannotHold) {
    // The writers refuse three values with PropertyListError instead of producing output: a string
    // with a NUL in XML, a key with a NUL in binary, and this date in XML.
    const PropertyListValue withNul(std::string("a\0b", 3));
    EXPECT_THROW((void)PropertyListSerialization::data(withNul, Format::xml), PropertyListError);
    const PropertyListValue keyWithNul(PropertyListDictionary{{std::string("k\0", 2), PropertyListValue(1)}});
    EXPECT_THROW((void)PropertyListSerialization::data(keyWithNul, Format::binary), PropertyListError);
    const PropertyListValue farFuture(PropertyListDate{1e12});
    EXPECT_THROW((void)PropertyListSerialization::data(farFuture, Format::xml), PropertyListError);
}

} // namespace
} // namespace platform
