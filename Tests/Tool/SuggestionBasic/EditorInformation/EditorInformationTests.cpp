/*
 * These tests check how EditorInformation cuts text out of a list of lines. `lines` picks whole
 * lines clamped to the document, and `code` also cuts at columns counted in UTF-16 units over
 * UTF-8 text. Hand-written tables cover clamping, columns past the ends, emoji halved by a column,
 * and ill-formed bytes. A separate reference (toUTF16, referenceCode, toUTF8) decodes each line,
 * cuts by units and re-encodes, and then checks `code` against it on random ranges. Other tests
 * cover SourceEditorContent's selection text and annotation parsing, and the EditorInformation
 * accessors.
 */
#include "SuggestionBasic/EditorInformation.hpp"

#include "Platform/Foundation/URL.hpp"
#include "SuggestionBasic/CodeLanguage.hpp"
#include "SuggestionBasic/CursorRange.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using suggestionbasic::CodeLanguage;
using suggestionbasic::CursorRange;
using suggestionbasic::EditorInformation;
using suggestionbasic::Position;
using SourceEditorContent = EditorInformation::SourceEditorContent;
using Lines = std::vector<std::string>;

constexpr std::int64_t maxInt = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t minInt = std::numeric_limits<std::int64_t>::min();

// The three samples differ in bytes per UTF-16 unit, so a column counted in bytes instead of units
// would fail the emoji and multibyte rows.
const std::string emoji = "\xF0\x9F\x98\x80"; // U+1F600, two UTF-16 units
const std::string eAcute = "\xC3\xA9";        // U+00E9, one unit, two bytes
const std::string han = "\xE6\xBC\xA2";       // U+6F22, one unit, three bytes

// Every line ends in a newline, so a whole line extracted keeps its "\n". Valid line indexes are 0
// to 2.
const Lines abc = {"abc\n", "def\n", "ghi\n"};

CursorRange range(std::int64_t startLine, std::int64_t startCharacter, std::int64_t endLine,
                  std::int64_t endCharacter) {
    return CursorRange({startLine, startCharacter}, {endLine, endCharacter});
}

// The full text is built by joining the lines, so `content` and `lines` always agree. The cursor
// is fixed at {0, 0} with offset 0.
SourceEditorContent content(Lines lines, std::vector<CursorRange> selections = {},
                            std::vector<std::string> annotations = {}) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
    }
    return SourceEditorContent(std::move(text), std::move(lines), std::move(selections), Position{0, 0}, 0,
                               annotations);
}

// The paths, name and language are fixed, and the selected content and lines are empty, so only
// the editor content varies between calls. Passing std::nullopt gives an EditorInformation with no
// document.
EditorInformation information(std::optional<SourceEditorContent> editorContent) {
    return EditorInformation(std::move(editorContent), "", {}, platform::URL::fileURLWithPath("/p/a.swift"),
                             platform::URL::fileURLWithPath("/p"), platform::URL::fileURLWithPath("/p"), "a.swift",
                             CodeLanguage::fromRawValue("swift"));
}

// --- lines(in:containing:) -----------------------------------------------------------------------------------------

struct LinesCase {
    const char* what;
    Lines lines;
    CursorRange range;
    Lines expected;
};

// The start line and end line are each clamped into the document and columns are ignored. For
// example, range(-4,0,0,0) clamps the start to 0 and yields {"abc\n"}. Both ends below the
// document give the last line. An end line before the start line gives nothing, and so does an
// empty document.
TEST(EditorInformationLinesTest, TakesWholeLinesLimitedToTheDocument) {
    const std::vector<LinesCase> cases = {
        {"inside", abc, range(0, 2, 1, 0), {"abc\n", "def\n"}},
        {"columns play no part", abc, range(1, 99, 1, 0), {"def\n"}},
        {"all", abc, range(0, 0, 2, 0), abc},
        {"start above", abc, range(-4, 0, 0, 0), {"abc\n"}},
        {"end below", abc, range(1, 0, 40, 0), {"def\n", "ghi\n"}},
        {"both below", abc, range(5, 0, 9, 0), {"ghi\n"}},
        {"both above", abc, range(-9, 0, -5, 0), {"abc\n"}},
        {"extremes", abc, range(minInt, minInt, maxInt, maxInt), abc},
        {"end line before start line", abc, range(2, 0, 1, 0), {}},
        {"extremes reversed", abc, range(maxInt, 0, minInt, 0), {}},
        {"empty document", {}, range(0, 0, 0, 0), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EditorInformation::lines(c.lines, c.range), c.expected) << c.what;
    }
}

// --- code(in:inside:ignoreColumns:) ---------------------------------------------------------------------------------

struct CodeCase {
    // `code` is the cut that honours columns, and `codeIgnoringColumns` is the whole lines.
    // `lines_` lists the lines touched, which must be the same in both modes.
    const char* what;
    Lines lines;
    CursorRange range;
    std::string code;
    std::string codeIgnoringColumns;
    Lines lines_;
};

// A worked row is range(0,1,2,2) over abc. It drops 1 unit of "abc\n" to leave "bc\n", keeps
// "def\n" whole, and keeps 2 units of "ghi\n" as "gh", giving "bc\ndef\ngh". A start column at or
// past the first line's end drops that whole line including its newline. The emoji occupies units
// 1 and 2 of "a"+emoji+"b", so column 2 falls between its halves.
TEST(EditorInformationCodeTest, CutsTheRangeOutOfTheLines) {
    const std::string emojiLine = "a" + emoji + "b";
    const std::vector<CodeCase> cases = {
        {"three lines", abc, range(0, 1, 2, 2), "bc\ndef\ngh", "abc\ndef\nghi\n", abc},
        {"one line", abc, range(1, 1, 1, 3), "ef", "def\n", {"def\n"}},
        {"cursor", abc, range(1, 1, 1, 1), "", "def\n", {"def\n"}},
        {"to the start of the next line", abc, range(0, 3, 1, 0), "\n", "abc\ndef\n", {"abc\n", "def\n"}},
        {"limited to the last line, cut at 0", abc, range(5, 0, 9, 0), "", "ghi\n", {"ghi\n"}},
        {"start line above the document", abc, range(-3, 1, 0, 2), "b", "abc\n", {"abc\n"}},
        {"start column at the line's end", abc, range(0, 4, 1, 2), "de", "abc\ndef\n", {"abc\n", "def\n"}},
        {"start column past the line's end", abc, range(0, 40, 1, 2), "de", "abc\ndef\n", {"abc\n", "def\n"}},
        {"end column past the line's end", abc, range(1, 2, 2, 40), "f\nghi\n", "def\nghi\n", {"def\n", "ghi\n"}},
        {"negative start column counts as 0", abc, range(1, -7, 1, 2), "de", "def\n", {"def\n"}},
        {"negative end column takes nothing of the last line",
         abc,
         range(0, 2, 1, -1),
         "c\n",
         "abc\ndef\n",
         {"abc\n", "def\n"}},
        {"whole document at the extremes", abc, range(minInt, minInt, maxInt, maxInt), "abc\ndef\nghi\n",
         "abc\ndef\nghi\n", abc},
        {"both ends far below", abc, range(maxInt, maxInt, maxInt, maxInt), "", "ghi\n", {"ghi\n"}},
        {"both ends far above", abc, range(minInt, 0, minInt, 2), "ab", "abc\n", {"abc\n"}},
        {"emoji counts two units", {emojiLine}, range(0, 0, 0, 3), "a" + emoji, emojiLine, {emojiLine}},
        {"emoji alone", {emojiLine}, range(0, 1, 0, 3), emoji, emojiLine, {emojiLine}},
        {"after the emoji", {emojiLine}, range(0, 3, 0, 4), "b", emojiLine, {emojiLine}},
        // A column inside the emoji's two units never takes half of it, at either end.
        {"end inside the emoji", {emojiLine}, range(0, 0, 0, 2), "a", emojiLine, {emojiLine}},
        {"start inside the emoji", {emojiLine}, range(0, 2, 0, 4), "b", emojiLine, {emojiLine}},
        {"both inside the emoji", {emojiLine}, range(0, 2, 0, 2), "", emojiLine, {emojiLine}},
        {"multibyte in one unit",
         {eAcute + han + "x\n"},
         range(0, 1, 0, 3),
         han + "x",
         eAcute + han + "x\n",
         {eAcute + han + "x\n"}},
        {"lines of other lengths", {"", "\n", "xyz"}, range(0, 0, 2, 1), "\nx", "\nxyz", {"", "\n", "xyz"}},
        // Ill-formed UTF-8: each maximal ill-formed sequence counts as one unit and is cut as a whole.
        {"invalid bytes",
         {"\xFF\xFE"
          "ab"},
         range(0, 1, 0, 3),
         "\xFE"
         "a",
         "\xFF\xFE"
         "ab",
         {"\xFF\xFE"
          "ab"}},
        {"truncated sequence at the end",
         {"ab\xE2\x82"},
         range(0, 1, 0, maxInt),
         "b\xE2\x82",
         "ab\xE2\x82",
         {"ab\xE2\x82"}},
    };
    // Each row runs in both modes. The column mode checks the cut, and both modes must report the
    // same touched lines.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto withColumns = EditorInformation::code(c.lines, c.range, false);
        EXPECT_EQ(withColumns.code, c.code);
        EXPECT_EQ(withColumns.lines, c.lines_);
        const auto withoutColumns = EditorInformation::code(c.lines, c.range, true);
        EXPECT_EQ(withoutColumns.code, c.codeIgnoringColumns);
        EXPECT_EQ(withoutColumns.lines, c.lines_);
    }
}

// A range whose end precedes its start, on the same line or across lines, gives empty code and no
// lines in both modes. An empty document gives empty code even for a forward range.
TEST(EditorInformationCodeTest, ARangeEndingBeforeItStartsExtractsNothing) {
    const std::vector<CursorRange> inverted = {range(1, 0, 0, 4), range(1, 3, 1, 1), range(maxInt, 0, minInt, 0),
                                               range(0, maxInt, 0, minInt), range(9, 0, 5, 0)};
    for (const auto& r : inverted) {
        for (const bool ignoreColumns : {false, true}) {
            const auto extracted = EditorInformation::code(abc, r, ignoreColumns);
            EXPECT_EQ(extracted.code, "") << r.description();
            EXPECT_TRUE(extracted.lines.empty()) << r.description();
        }
    }
    EXPECT_TRUE(EditorInformation::code(Lines{}, range(0, 0, 3, 0), false).code.empty());
}

// A second, independent reading of the rules: decode to UTF-16, cut by units (leaving out a character that a column
// halves), encode back. Valid UTF-8 only.
std::u16string toUTF16(const std::string& text) {
    // The lead byte gives the sequence length (below 0x80 one byte, below 0xE0 two, below 0xF0
    // three, otherwise four). The mask keeps its payload bits, and each continuation byte adds six
    // more.
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        char32_t scalar = 0;
        std::size_t length = 1;
        if (byte < 0x80) {
            scalar = byte;
        } else if (byte < 0xE0) {
            scalar = byte & 0x1F;
            length = 2;
        } else if (byte < 0xF0) {
            scalar = byte & 0x0F;
            length = 3;
        } else {
            scalar = byte & 0x07;
            length = 4;
        }
        for (std::size_t k = 1; k < length; ++k) {
            scalar = (scalar << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        // A scalar beyond the first plane becomes a surrogate pair. After subtracting 0x10000, the
        // top ten bits go in the high unit and the low ten bits in the low unit.
        if (scalar >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((scalar - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((scalar - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(scalar);
        }
        i += length;
    }
    return out;
}

// A high surrogate is rejoined with the following unit, which advances i past it. The scalar is
// then written in one to four bytes by the thresholds 0x80, 0x800 and 0x10000.
std::string toUTF8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t scalar = text[i];
        if (scalar >= 0xD800 && scalar < 0xDC00) {
            scalar = 0x10000 + ((scalar - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (scalar < 0x80) {
            out += static_cast<char>(scalar);
        } else if (scalar < 0x800) {
            out += static_cast<char>(0xC0 | (scalar >> 6));
            out += static_cast<char>(0x80 | (scalar & 0x3F));
        } else if (scalar < 0x10000) {
            out += static_cast<char>(0xE0 | (scalar >> 12));
            out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (scalar & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (scalar >> 18));
            out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (scalar & 0x3F));
        }
    }
    return out;
}

// A high surrogate is the first half of a pair, so a cut just after one would split a character.
bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit < 0xDC00;
}

// Ranges with end before start and empty documents give "". The first line is clamped into [0,
// last], and the final line into [first, last], so it never precedes the first. Negative columns
// act as 0. For "a"+emoji+"b", whose units are a, high, low, b, range(0,0,0,2) keeps 2 units. It
// then backs off past the high surrogate and yields "a".
std::string referenceCode(const Lines& lines, const CursorRange& r) {
    if (r.end < r.start || lines.empty()) {
        return "";
    }
    const auto last = static_cast<std::int64_t>(lines.size()) - 1;
    const std::int64_t first = std::min(std::max<std::int64_t>(r.start.line, 0), last);
    const std::int64_t final = std::min(std::max(r.end.line, first), last);
    std::vector<std::u16string> units;
    for (std::int64_t i = first; i <= final; ++i) {
        units.push_back(toUTF16(lines[static_cast<std::size_t>(i)]));
    }
    // The tail is cut before the head is erased. On a one-line range both refer to the same
    // string, and erasing first would shift the end column.
    std::u16string& tail = units.back();
    auto keep = static_cast<std::size_t>(std::max<std::int64_t>(r.end.character, 0));
    if (keep < tail.size()) {
        if (keep > 0 && isHighSurrogate(tail[keep - 1])) {
            --keep;
        }
        tail.resize(keep);
    }
    std::u16string& head = units.front();
    auto drop = static_cast<std::size_t>(std::max<std::int64_t>(r.start.character, 0));
    // A start column just after a high surrogate moves forward past the low one, so the halved
    // character is left out at this end too.
    if (drop > 0 && drop < head.size() && isHighSurrogate(head[drop - 1])) {
        ++drop;
    }
    // std::min makes a start column past the line's end empty the line instead of overrunning it.
    head.erase(0, std::min(drop, head.size()));
    std::string code;
    for (const auto& line : units) {
        code += toUTF8(line);
    }
    return code;
}

// Each of the 20 documents has 0 to 5 lines of up to 8 pieces plus a newline, and "\r\n" pieces
// add inner line breaks. A fixed seed makes the ranges repeatable. ASSERT stops at the first
// mismatch instead of flooding the output with failures.
TEST(EditorInformationCodeTest, AgreesWithAUTF16ReadingOnRandomRanges) {
    const std::vector<std::string> pieces = {"a", "Z", " ", "\t", eAcute, han, emoji, "\r\n"};
    std::mt19937 random(20240607);
    for (int document = 0; document < 20; ++document) {
        Lines lines(random() % 6);
        for (auto& line : lines) {
            const auto length = random() % 9;
            for (unsigned k = 0; k < length; ++k) {
                line += pieces[random() % pieces.size()];
            }
            line += "\n";
        }
        for (int trial = 0; trial < 200; ++trial) {
            // coordinate(span) yields -2 to span-3. Lines run -2 to 7 against at most 5 document
            // lines, and characters run -2 to 19, so ends fall outside the document on both sides.
            auto coordinate = [&](int span) { return static_cast<std::int64_t>(random() % span) - 2; };
            const CursorRange r({coordinate(10), coordinate(22)}, {coordinate(10), coordinate(22)});
            const auto extracted = EditorInformation::code(lines, r, false);
            ASSERT_EQ(extracted.code, referenceCode(lines, r)) << r.description() << " over " << lines.size();
            // Touched lines must be none for a backwards range and otherwise exactly what `lines`
            // returns.
            ASSERT_EQ(extracted.lines, r.end < r.start ? Lines{} : EditorInformation::lines(lines, r));
        }
    }
}

// --- SourceEditorContent -------------------------------------------------------------------------------------------

struct SelectedContentCase {
    const char* what;
    Lines lines;
    std::vector<CursorRange> selections;
    std::string expected;
};

// Only the first selection counts, and whole lines are taken. Unlike `lines`, a selection ending
// on an earlier line still gives its start line. A reversed extreme selection gives the last line
// "ghi\n", and no selection or no lines gives "".
TEST(SourceEditorContentTest, SelectedContentIsTheWholeLinesOfTheFirstSelection) {
    const std::vector<SelectedContentCase> cases = {
        {"no selection", abc, {}, ""},
        {"no lines", {}, {range(0, 0, 1, 0)}, ""},
        {"columns ignored", abc, {range(0, 2, 1, 1)}, "abc\ndef\n"},
        {"first selection only", abc, {range(2, 0, 2, 1), range(0, 0, 1, 0)}, "ghi\n"},
        {"end line before start line gives the start line", abc, {range(1, 0, 0, 4)}, "def\n"},
        {"limited below", abc, {range(1, 0, 70, 0)}, "def\nghi\n"},
        {"limited above", abc, {range(-2, 0, 0, 0)}, "abc\n"},
        {"extremes", abc, {range(minInt, minInt, maxInt, maxInt)}, "abc\ndef\nghi\n"},
        {"extremes reversed", abc, {range(maxInt, 0, minInt, 0)}, "ghi\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(content(c.lines, c.selections).selectedContent(), c.expected) << c.what;
    }
}

TEST(SourceEditorContentTest, ParsesEveryAnnotationInOrder) {
    const SourceEditorContent editor = SourceEditorContent("abc\n", {"abc\n"}, {range(0, 1, 0, 2)}, Position{0, 2}, 2,
                                                           {"warning: file.txt:7 value never read", "no colon at all"});
    ASSERT_EQ(editor.lineAnnotations.size(), 2U);
    EXPECT_EQ(editor.lineAnnotations[0].type, "warning");
    EXPECT_EQ(editor.lineAnnotations[0].line, 7);
    EXPECT_EQ(editor.lineAnnotations[0].message, "value never read");
    EXPECT_EQ(editor.lineAnnotations[1].type, "");
    EXPECT_EQ(editor.lineAnnotations[1].line, 0);
    EXPECT_EQ(editor.lineAnnotations[1].message, "no colon at all");
    EXPECT_EQ(editor.content, "abc\n");
    EXPECT_EQ(editor.cursorPosition, (Position{0, 2}));
    EXPECT_EQ(editor.cursorOffset, 2);
    EXPECT_EQ(content(abc).lineAnnotations.size(), 0U);
}

// --- EditorInformation ---------------------------------------------------------------------------------------------

TEST(EditorInformationTest, StoresWhatItIsGiven) {
    // selectedContent "a" and selectedLines are passed in explicitly and come back as given, not
    // derived from the editor's selection.
    const EditorInformation info(
        content(abc, {range(0, 0, 0, 1)}), "a", {"abc\n"}, platform::URL::fileURLWithPath("/p/Sources/a.swift"),
        platform::URL::fileURLWithPath("/p/App.xcworkspace"), platform::URL::fileURLWithPath("/p"), "Sources/a.swift",
        CodeLanguage::fromRawValue("swift"));
    ASSERT_TRUE(info.editorContent().has_value());
    EXPECT_EQ(info.editorContent()->lines, abc);
    EXPECT_EQ(info.selectedContent(), "a");
    EXPECT_EQ(info.selectedLines(), Lines{"abc\n"});
    EXPECT_EQ(info.documentURL().path(), "/p/Sources/a.swift");
    EXPECT_EQ(info.workspaceURL().path(), "/p/App.xcworkspace");
    EXPECT_EQ(info.projectRootURL().path(), "/p");
    EXPECT_EQ(info.relativePath(), "Sources/a.swift");
    EXPECT_EQ(info.language(), CodeLanguage::fromRawValue("swift"));
}

// code(range) cuts its own document's lines with columns. A backwards range gives "", and with no
// editor content every range, outOfScope included, gives "".
TEST(EditorInformationTest, CodeInRangeHonoursColumnsOfItsOwnDocument) {
    EXPECT_EQ(information(content(abc)).code(range(0, 1, 2, 2)), "bc\ndef\ngh");
    EXPECT_EQ(information(content(abc)).code(range(1, 0, 0, 4)), "");
    for (const auto& r : {range(0, 0, 2, 4), range(minInt, minInt, maxInt, maxInt), CursorRange::outOfScope()}) {
        EXPECT_EQ(information(std::nullopt).code(r), "") << r.description();
    }
}

} // namespace
