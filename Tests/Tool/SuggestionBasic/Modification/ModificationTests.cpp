/*
 * Tests Modification (deleted line ranges, inserted lines and deleted selections) as applied to a
 * vector of strings, as a copy through applying, and as applied to a property list array, plus its
 * equality and its JSON form. One ApplyCase table runs every case through all three apply paths,
 * and expectedForObjects records where the object array clamps differently. Two randomized tests
 * follow. The first compares line counts against clamping rules recomputed in 128-bit arithmetic.
 * The second checks that a long list applied at once gives the same result as applying it one
 * modification at a time. The JSON tests fix the one-key case form with _0/_1 payload keys, what
 * reading tolerates, and which DecodingError kind each malformed input raises.
 */
#include "SuggestionBasic/Modification.hpp"

#include "Platform/Foundation/Json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace suggestionbasic {

// Failure messages show a modification in its JSON form.
void PrintTo(const Modification& modification, std::ostream* out) {
    // gtest finds this overload through argument-dependent lookup because it is declared in
    // Modification's namespace. The catch turns a failed encoding into a fixed note, so printing a
    // case with a non-UTF-8 line cannot throw out of the printer.
    try {
        *out << platform::json::encode(modification);
    } catch (const platform::Error&) {
        *out << "(a modification with a line that is not UTF-8)";
    }
}

} // namespace suggestionbasic

namespace {

using suggestionbasic::apply;
using suggestionbasic::applying;
using suggestionbasic::CursorRange;
using suggestionbasic::Modification;
using Lines = std::vector<std::string>;
using Modifications = std::vector<Modification>;

// Extremes used to build hostile ranges, indices and character offsets that would overflow any
// unguarded +1 or subtraction.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// Five distinct lines, so a deletion at the wrong index shows up as the wrong line being kept.
const Lines fiveLines = {"l0", "l1", "l2", "l3", "l4"};

// Builds a deleted selection from four numbers in start line, start character, end line, end
// character order. Per the cases below, a selection keeps the start line up to startCharacter and
// joins it to the end line from endCharacter. For example, (1,2)-(3,1) over "abcd", "xx", "efgh"
// keeps "ab" and "fgh" and gives "abfgh".
Modification selection(std::int64_t startLine, std::int64_t startCharacter, std::int64_t endLine,
                       std::int64_t endCharacter) {
    return Modification::deletedSelection(CursorRange({startLine, startCharacter}, {endLine, endCharacter}));
}

// Builds the array through its range constructor, so each object starts as a string object holding
// the matching line.
platform::PropertyListArray objectsOf(const Lines& lines) {
    return {lines.begin(), lines.end()};
}

// The lines of an object array, or nullopt when one of them is not a string object.
std::optional<Lines> linesOf(const platform::PropertyListArray& objects) {
    Lines lines;
    for (const platform::PropertyListValue& object : objects) {
        // A single non-string object makes the whole result nullopt, so comparing it with the
        // expected lines fails rather than silently skipping that object.
        if (object.string() == nullptr) {
            return std::nullopt;
        }
        lines.push_back(*object.string());
    }
    return lines;
}

// MARK: applying to both kinds of array

struct ApplyCase {
    // Shown in failure output through the operator<< below; this suite has no name generator, so
    // tests are numbered.
    const char* name;
    Lines lines;
    // Applied as one list, in order, by each of the three tests.
    Modifications modifications;
    // The result for the vector of lines, and for objects too unless expectedForObjects is set.
    Lines expected;
    // What the object-array variant gives, when it differs.
    std::optional<Lines> expectedForObjects;
};

std::ostream& operator<<(std::ostream& out, const ApplyCase& c) {
    return out << c.name;
}

class ApplyModifications : public testing::TestWithParam<ApplyCase> {};

// Works on a mutable copy so the shared case stays intact for the other two tests.
TEST_P(ApplyModifications, ToLines) {
    const ApplyCase& c = GetParam();
    Lines lines = c.lines;
    apply(lines, c.modifications);
    EXPECT_EQ(lines, c.expected);
}

// applying returns the result; the second expectation checks that the const argument was left as
// it was.
TEST_P(ApplyModifications, ToACopyLeavingTheLinesAlone) {
    const ApplyCase& c = GetParam();
    const Lines lines = c.lines;
    EXPECT_EQ(applying(lines, c.modifications), c.expected);
    EXPECT_EQ(lines, c.lines);
}

// Runs the same case on property list objects, and value_or falls back to expected when both
// arrays agree. They differ for deleted(7, 9) on five lines: the line array is left alone, but the
// object array clamps both bounds into 0..4 and so removes l4.
TEST_P(ApplyModifications, ToObjects) {
    const ApplyCase& c = GetParam();
    platform::PropertyListArray objects = objectsOf(c.lines);
    apply(objects, c.modifications);
    EXPECT_EQ(linesOf(objects), c.expectedForObjects.value_or(c.expected));
}

// In the line array a deleted range clamps to a half-open span. For example, deleted(-2, 1) on
// five lines runs from max(0, -2) = 0 to 1 + 1 = 2 and removes l0 and l1, while deleted(-3, -1)
// clamps to 0..0 and removes nothing. EachStepSeesTheEarlierOnes traces the order: inserting "a"
// at 1 gives x, a, y; deleted(2, 2) drops y; and the selection (0,1)-(1,0) joins "x" and "a" into
// "xa".
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ApplyModifications,
    testing::Values(
        ApplyCase{"ListAppliesInOrder",
                  {"x", "y"},
                  {Modification::inserted(0, {"a"}), Modification::deleted(0, 0)},
                  {"x", "y"}},
        ApplyCase{"EachStepSeesTheEarlierOnes",
                  {"x", "y"},
                  {Modification::inserted(1, {"a"}), Modification::deleted(2, 2), selection(0, 1, 1, 0)},
                  {"xa"}},
        ApplyCase{"DeletedInside", {"l0", "l1", "l2", "l3"}, {Modification::deleted(1, 2)}, {"l0", "l3"}},
        ApplyCase{"DeletedRunningPastTheEnd", fiveLines, {Modification::deleted(3, 10)}, {"l0", "l1", "l2"}},
        ApplyCase{"DeletedWhollyPastTheEnd",
                  fiveLines,
                  {Modification::deleted(7, 9)},
                  fiveLines,
                  Lines{"l0", "l1", "l2", "l3"}},
        ApplyCase{"DeletedWhollyBelowZero",
                  fiveLines,
                  {Modification::deleted(-3, -1)},
                  fiveLines,
                  Lines{"l1", "l2", "l3", "l4"}},
        ApplyCase{"DeletedStartingBelowZero", fiveLines, {Modification::deleted(-2, 1)}, {"l2", "l3", "l4"}},
        ApplyCase{"DeletedOnEmpty", {}, {Modification::deleted(0, 0)}, {}},
        ApplyCase{"DeletedLastLine", fiveLines, {Modification::deleted(4, 4)}, {"l0", "l1", "l2", "l3"}},
        ApplyCase{"InsertedPastTheEndAppendsInOrder",
                  {"x", "y", "z"},
                  {Modification::inserted(10, {"a", "b"})},
                  {"x", "y", "z", "a", "b"}},
        ApplyCase{"InsertedInside", {"x", "y"}, {Modification::inserted(1, {"a", "b"})}, {"x", "a", "b", "y"}},
        ApplyCase{"InsertedAtTheEnd", {"x", "y"}, {Modification::inserted(2, {"a"})}, {"x", "y", "a"}},
        ApplyCase{"InsertedIntoEmpty", {}, {Modification::inserted(0, {"a", "b"})}, {"a", "b"}},
        ApplyCase{"InsertedNothing", {"x", "y"}, {Modification::inserted(1, {})}, {"x", "y"}},
        ApplyCase{"SelectionOverSeveralLines",
                  {"l0", "abcd", "xx", "efgh", "l4"},
                  {selection(1, 2, 3, 1)},
                  {"l0", "abfgh", "l4"}},
        ApplyCase{"SelectionToTheNextLine", {"l0", "abcd", "efgh"}, {selection(1, 2, 2, 0)}, {"l0", "abefgh"}},
        ApplyCase{"EmptySelection", {"l0", "l1", "abcd"}, {selection(2, 3, 2, 3)}, {"l0", "l1", "abcd"}},
        ApplyCase{"SelectionInOneLine", {"l0", "l1", "abcd"}, {selection(2, 1, 2, 3)}, {"l0", "l1", "ad"}},
        ApplyCase{"SelectionEndingAtTheEndOfTheArray", {"ab", "cd"}, {selection(0, 1, 2, 0)}, {"ab", "cd"}},
        ApplyCase{"SelectionStartingPastTheEnd", {"ab", "cd"}, {selection(5, 0, 1, 1)}, {"ab", "cd"}},
        ApplyCase{"SelectionOnEmpty", {}, {selection(0, 0, 0, 0)}, {}},
        ApplyCase{"SelectionEndingBeforeItsStart",
                  {"l0", "abcd", "xx", "efgh", "l4"},
                  {selection(3, 1, 1, 2)},
                  {"l0", "xx", "ecd", "l4"}},
        ApplyCase{"SelectionKeepsLineBreaksOfTheLines", {"ab\n", "cd\n", "ef\n"}, {selection(0, 1, 2, 1)}, {"af\n"}},
        // Offsets count characters: a letter with a combining mark is one, CR LF is one.
        ApplyCase{"CombiningMarkIsOneCharacter", {"e\u0301x"}, {selection(0, 0, 0, 1)}, {"x"}},
        ApplyCase{"CRLFIsOneCharacter", {"ab\r\n", "cd\r\n"}, {selection(0, 2, 0, 3)}, {"ab", "cd\r\n"}},
        ApplyCase{"OffsetBeforeCRLFKeepsItWhole", {"ab\r\n", "cd\r\n"}, {selection(0, 2, 1, 0)}, {"abcd\r\n"}},
        ApplyCase{"MultiByteCharacters", {"日本語", "añb"}, {selection(0, 1, 1, 2)}, {"日b"}},
        ApplyCase{"FlagIsOneCharacter", {"a\U0001F1EB\U0001F1F7b"}, {selection(0, 1, 0, 2)}, {"ab"}}));

// Input a peer may send that lies outside the operations' limits: nothing crashes, overflows or reads out of bounds
// (the ci build runs this under the address and undefined-behaviour sanitizers), and the result is the documented
// clamp or no change.
INSTANTIATE_TEST_SUITE_P(
    HostileInput, ApplyModifications,
    testing::Values(
        ApplyCase{"DeletedEverythingAtTheExtremes", fiveLines, {Modification::deleted(int64Min, int64Max)}, {}},
        ApplyCase{"DeletedUpToTheLargestBound", fiveLines, {Modification::deleted(2, int64Max)}, {"l0", "l1"}},
        ApplyCase{"DeletedAtTheLargestBound",
                  fiveLines,
                  {Modification::deleted(int64Max, int64Max)},
                  fiveLines,
                  Lines{"l0", "l1", "l2", "l3"}},
        ApplyCase{"DeletedAtTheSmallestBound",
                  fiveLines,
                  {Modification::deleted(int64Min, int64Min)},
                  fiveLines,
                  Lines{"l1", "l2", "l3", "l4"}},
        ApplyCase{"DeletedBuiltBackwards", fiveLines, {Modification::deleted(3, 1)}, fiveLines},
        ApplyCase{"DeletedBuiltBackwardsPastTheEnd", fiveLines, {Modification::deleted(int64Max, 0)}, fiveLines},
        ApplyCase{
            "InsertedAtANegativeIndexGoesFirst", {"x", "y"}, {Modification::inserted(-1, {"a"})}, {"a", "x", "y"}},
        ApplyCase{"InsertedAtTheSmallestIndex", {"x"}, {Modification::inserted(int64Min, {"a"})}, {"a", "x"}},
        ApplyCase{"InsertedAtTheLargestIndex", {"x"}, {Modification::inserted(int64Max, {"a"})}, {"x", "a"}},
        ApplyCase{"SelectionWithANegativeStartLine", {"ab", "cd"}, {selection(-1, 0, 1, 1)}, {"ab", "cd"}},
        ApplyCase{"SelectionWithANegativeEndLine", {"ab", "cd"}, {selection(1, 0, -1, 1)}, {"ab", "cd"}},
        ApplyCase{"SelectionAtTheSmallestLines", {"ab"}, {selection(int64Min, 0, int64Min, 1)}, {"ab"}},
        ApplyCase{"SelectionAtTheLargestLines", {"ab"}, {selection(int64Max, 0, int64Max, 1)}, {"ab"}},
        ApplyCase{"NegativeStartCharacterClampsToTheLineStart", {"abcd"}, {selection(0, -5, 0, 2)}, {"cd"}},
        ApplyCase{"EndCharacterPastTheLineClampsToItsEnd", {"abcd"}, {selection(0, 1, 0, int64Max)}, {"a"}},
        ApplyCase{"OneLineSelectionBackwards", {"abcd"}, {selection(0, 3, 0, 1)}, {"abcd"}},
        ApplyCase{"OneLineSelectionAtTheExtremes", {"abcd"}, {selection(0, int64Min, 0, int64Max)}, {""}},
        ApplyCase{"OneLineSelectionBackwardsAtTheExtremes", {"abcd"}, {selection(0, int64Max, 0, int64Min)}, {"abcd"}},
        ApplyCase{"SelectionStartCharacterPastItsLine", {"ab", "cd"}, {selection(0, 99, 1, 99)}, {"ab"}},
        ApplyCase{"SelectionWithNegativeCharacters", {"ab", "cd"}, {selection(0, -1, 1, int64Min)}, {"cd"}},
        ApplyCase{"IllFormedBytesAreCharacters",
                  {"a\xFF"
                   "b"},
                  {selection(0, 1, 0, 2)},
                  {"ab"}},
        ApplyCase{"TruncatedSequenceIsOneCharacter", {"x\xE2\x80y"}, {selection(0, 1, 0, 2)}, {"xy"}},
        ApplyCase{"IllFormedLinesAreJoinedAsTheyAre",
                  {"a\xC0", "\xFF"
                            "b"},
                  {selection(0, 2, 1, 0)},
                  {"a\xC0\xFF"
                   "b"}}));

// MARK: the object array's own rules

TEST(ApplyToObjects, SelectionChangesNothingWhenALineItReadsIsNoString) {
    // An integer sits at index 1 and a boolean at index 3, so each selection below has its start
    // or end line on a non-string object.
    const platform::PropertyListArray objects = {"abcd", std::int64_t{42}, "efgh", true};
    struct Case {
        const char* name;
        Modification modification;
    };
    for (const Case& c : {Case{"OneLine", selection(1, 0, 1, 1)}, Case{"StartLine", selection(1, 0, 2, 1)},
                          Case{"EndLine", selection(0, 1, 3, 0)}, Case{"EndLineBackwards", selection(2, 1, 1, 0)}}) {
        // Each case starts from a fresh copy, so a change made by one case cannot mask another.
        platform::PropertyListArray changed = objects;
        apply(changed, {c.modification});
        // The case name tags the failure so the four cases can be told apart within one test.
        EXPECT_EQ(changed, objects) << c.name;
    }
}

TEST(ApplyToObjects, OtherObjectsStayInPlaceAndLinesBetweenGoWhateverTheyAre) {
    // Traced: selection (0,1)-(3,1) joins "a" and "d" into "ad" and drops the integer, the double
    // and "cd" between them, leaving "ad", false. Inserting "x" at 1 gives "ad", "x", false, and
    // deleted(0, 0) leaves "x", false.
    platform::PropertyListArray objects = {"ab", std::int64_t{1}, 2.5, "cd", false};
    apply(objects, {selection(0, 1, 3, 1), Modification::inserted(1, {"x"}), Modification::deleted(0, 0)});
    const platform::PropertyListArray expected = {"x", false};
    EXPECT_EQ(objects, expected);

    // An integer before the selected lines stays first and unchanged while "ab" and "cd" join into
    // "ad".
    platform::PropertyListArray kept = {std::int64_t{7}, "ab", "cd"};
    apply(kept, {selection(1, 1, 2, 1)});
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_EQ(kept[0], platform::PropertyListValue(std::int64_t{7}));
    EXPECT_EQ(kept[1], platform::PropertyListValue("ad"));
}

TEST(ApplyToObjects, ChangedAndInsertedLinesAreStringObjects) {
    // Both the selection's rewritten line and the line inserted at index 5, past the end of two
    // objects and so appended, must come back as string kind.
    platform::PropertyListArray objects = {"abcd", "efgh"};
    apply(objects, {selection(0, 1, 0, 2), Modification::inserted(5, {"new"})});
    ASSERT_EQ(objects.size(), 3U);
    for (const platform::PropertyListValue& object : objects) {
        EXPECT_EQ(object.kind(), platform::PropertyListValue::Kind::string);
    }
    EXPECT_EQ(linesOf(objects), (Lines{"acd", "efgh", "new"}));
}

// Random lists, extremes included, applied to random arrays: every deleted and inserted step changes the number of
// lines by exactly what the clamping rules give (worked out here in 128-bit arithmetic, where nothing overflows),
// and nothing fails under the sanitizers.
TEST(ApplyRandomLists, KeepTheArraysConsistent) {
    // A fixed seed makes every round reproducible, so a failure can be replayed.
    std::mt19937_64 random(7);
    // Mixes overflow-prone extremes and their neighbours with small values near the array sizes
    // these rounds produce.
    const std::int64_t interesting[] = {int64Min, int64Min + 1, -2, -1, 0, 1, 2, 3, 5, 8, int64Max - 1, int64Max};
    // Half the picks come from the list above, and the rest are small indices from 0 to 11.
    const auto pick = [&] {
        return random() % 2 == 0 ? interesting[random() % std::size(interesting)]
                                 : static_cast<std::int64_t>(random() % 12);
    };
    // Lines chosen to exercise character counting: empty, a combining mark, CR LF, an ill-formed
    // byte, multi-byte text and a two-code-point flag.
    const Lines texts = {"", "abc", "e\u0301x", "a\r\n", "\xFF", "日本\n", "\U0001F1EB\U0001F1F7"};
    for (int round = 0; round < 500; ++round) {
        Lines lines;
        // Zero to seven lines each round, so empty arrays are covered as well.
        for (std::size_t i = random() % 8; i > 0; --i) {
            lines.push_back(texts[random() % texts.size()]);
        }
        // The object array starts equal to the lines, but the two drift apart because their
        // deletion clamping differs, so each keeps its own expected count.
        platform::PropertyListArray objects = objectsOf(lines);
        for (int step = 0; step < 20; ++step) {
            // Counts are widened to __int128 before any arithmetic, so upper + 1 and the
            // differences below cannot overflow even at int64Max.
            const auto count = static_cast<__int128>(lines.size());
            const auto objectCount = static_cast<__int128>(objects.size());
            __int128 expected = count;
            __int128 expectedObjects = objectCount;
            Modification modification = Modification::deleted(0, 0);
            switch (random() % 3) {
            case 0: {
                std::int64_t lower = pick();
                std::int64_t upper = pick();
                // Bounds are usually put in order, but one time in four a backwards pair is kept,
                // and that pair must change neither count.
                if (lower > upper && random() % 4 != 0) {
                    std::swap(lower, upper);
                }
                modification = Modification::deleted(lower, upper);
                // Line array rule: for example, three lines with lower -1 and upper int64Max give
                // from 0 and to min(int64Max + 1, 3) = 3, so all three lines go.
                if (lower <= upper && count > 0) {
                    const __int128 from = std::max<__int128>(0, std::min<__int128>(lower, count));
                    const __int128 to = std::max<__int128>(0, std::min<__int128>(__int128{upper} + 1, count));
                    expected = count - (to - from);
                }
                // Object array rule: both bounds clamp into 0..count-1 and the inclusive span
                // goes, so even a range wholly outside the array removes one object at the nearer
                // end.
                if (lower <= upper && objectCount > 0) {
                    const __int128 lo = std::clamp<__int128>(lower, 0, objectCount - 1);
                    const __int128 hi = std::clamp<__int128>(upper, 0, objectCount - 1);
                    expectedObjects = objectCount - (hi - lo + 1);
                }
                break;
            }
            case 1: {
                // Zero to two lines; both arrays grow by exactly that many wherever the index
                // falls, extremes included.
                Lines inserted(random() % 3, "new");
                expected += static_cast<__int128>(inserted.size());
                expectedObjects += static_cast<__int128>(inserted.size());
                modification = Modification::inserted(pick(), std::move(inserted));
                break;
            }
            default:
                modification = selection(pick(), pick(), pick(), pick());
                // A selection's effect on the count is not modeled, so -1 skips the size checks
                // and the step only has to run without failing.
                expected = -1;
                break;
            }
            apply(lines, {modification});
            apply(objects, {modification});
            if (expected >= 0) {
                // PrintToString goes through PrintTo above, so a failing step is reported as the
                // modification's JSON.
                ASSERT_EQ(static_cast<__int128>(lines.size()), expected) << testing::PrintToString(modification);
                ASSERT_EQ(static_cast<__int128>(objects.size()), expectedObjects)
                    << testing::PrintToString(modification);
            }
        }
    }
}

// A long list on a long array is applied through chunks of the array, a single modification straight on it; both
// paths must give the same lines, around chunk edges, with chunks emptied or overfilled and with hostile values.
TEST(ApplyLongLists, GiveWhatApplyingOneAtATimeGives) {
    // A fixed seed, separate from the other test's, keeps these long rounds reproducible.
    std::mt19937_64 random(11);
    const std::int64_t extremes[] = {int64Min, -1, int64Max};
    for (int round = 0; round < 10; ++round) {
        // Between 2048 and 6143 lines, enough for a list applied to the whole array to span many
        // 512-line regions.
        const std::size_t count = 2048 + random() % 4096;
        Lines lines;
        platform::PropertyListArray objects;
        for (std::size_t i = 0; i < count; ++i) {
            // Every seventh line carries a combining mark and CR LF, and every 97th object is an
            // integer instead of a string, so long selections run into both.
            lines.push_back("line " + std::to_string(i) + (i % 7 == 0 ? " e\u0301\r\n" : "\n"));
            if (i % 97 == 0) {
                objects.emplace_back(static_cast<std::int64_t>(i));
            } else {
                objects.emplace_back(lines.back());
            }
        }
        // One pick in ten is an extreme. Otherwise one in three lands at 512k - 1, 512k or 512k +
        // 1, and the rest range up to 599 past the end.
        const auto index = [&]() -> std::int64_t {
            if (random() % 10 == 0) {
                return extremes[random() % std::size(extremes)];
            }
            if (random() % 3 == 0) {
                // Next to a multiple of 512, where the chunks begin as long as few lines came or went before.
                return static_cast<std::int64_t>(512 * (random() % (count / 512 + 1)) + random() % 3) - 1;
            }
            return static_cast<std::int64_t>(random() % (count + 600));
        };
        Modifications list;
        for (int i = 0; i < 300; ++i) {
            switch (random() % 4) {
            case 0: {
                const std::int64_t lower = index();
                // Usually 0 to 3, but one time in ten up to 1499, which is enough to empty whole
                // regions. The upper bound saturates at int64Max rather than overflowing.
                const auto length = static_cast<std::int64_t>(random() % (random() % 10 == 0 ? 1500 : 4));
                const std::int64_t upper = lower > int64Max - length ? int64Max : lower + length;
                list.push_back(Modification::deleted(lower, upper));
                break;
            }
            case 1: {
                // One insertion in twenty adds up to 1199 lines, overfilling the region it lands
                // in.
                const std::size_t length = random() % (random() % 20 == 0 ? 1200 : 4);
                list.push_back(Modification::inserted(index(), Lines(length, "new " + std::to_string(i) + "\n")));
                break;
            }
            case 2: {
                const std::int64_t line = index();
                // The end line stays within two lines of the start when adding cannot overflow,
                // and is otherwise an independent pick. Characters range from -2 to 9, so negative
                // offsets appear.
                const std::int64_t other =
                    line >= 0 && line < int64Max - 3 ? line + static_cast<std::int64_t>(random() % 3) : index();
                list.push_back(selection(line, static_cast<std::int64_t>(random() % 12) - 2, other,
                                         static_cast<std::int64_t>(random() % 12) - 2));
                break;
            }
            default:
                // Starts at int64Min or -1 and ends at any pick, so some of these ranges are
                // backwards and must change nothing.
                list.push_back(Modification::deleted(extremes[random() % 2], index()));
                break;
            }
        }

        // The reference result: each modification is applied to both arrays as a list of one.
        Lines oneAtATime = lines;
        platform::PropertyListArray objectsOneAtATime = objects;
        for (const Modification& modification : list) {
            apply(oneAtATime, {modification});
            apply(objectsOneAtATime, {modification});
        }
        // applying gets the full list at once on a copy of the original lines, and it must reach
        // exactly the reference lines.
        ASSERT_EQ(applying(lines, list), oneAtATime) << "round " << round;
        apply(objects, list);
        // The object array, with its integers and its own clamping, must match its reference
        // object for object.
        ASSERT_EQ(objects, objectsOneAtATime) << "round " << round;
    }
}

// MARK: equality

TEST(ModificationEquality, NeedsTheSameCaseAndEqualPayloads) {
    // Equality needs the same case and equal payloads: the order of inserted lines matters, and a
    // deleted 0..0 differs from both an empty insertion at 0 and an empty selection at 0.
    EXPECT_EQ(Modification::deleted(1, 2), Modification::deleted(1, 2));
    EXPECT_EQ(Modification::inserted(1, {"a", "b"}), Modification::inserted(1, {"a", "b"}));
    EXPECT_EQ(selection(1, 2, 3, 4), selection(1, 2, 3, 4));

    EXPECT_NE(Modification::deleted(1, 2), Modification::deleted(1, 3));
    EXPECT_NE(Modification::inserted(1, {"a", "b"}), Modification::inserted(1, {"b", "a"}));
    EXPECT_NE(Modification::inserted(1, {"a"}), Modification::inserted(2, {"a"}));
    EXPECT_NE(selection(1, 2, 3, 4), selection(1, 2, 3, 5));
    EXPECT_NE(Modification::deleted(0, 0), Modification::inserted(0, {}));
    EXPECT_NE(Modification::deleted(0, 0), selection(0, 0, 0, 0));
}

// MARK: JSON

struct JsonCase {
    // Label used only in failure output through operator<< below.
    const char* name;
    Modification modification;
    std::string json;
};

std::ostream& operator<<(std::ostream& out, const JsonCase& c) {
    return out << c.name;
}

class ModificationJson : public testing::TestWithParam<JsonCase> {};

// Each case must encode to exactly the given text and decode back to an equal modification, which
// fixes the form in both directions.
TEST_P(ModificationJson, IsWrittenInTheCaseFormAndReadBack) {
    const JsonCase& c = GetParam();
    EXPECT_EQ(platform::json::encode(c.modification), c.json);
    EXPECT_EQ(platform::json::decode<Modification>(c.json), c.modification);
}

// The case name is the only key, and its fields sit under positional keys _0 and _1. A deleted
// range is a two-element array, and the writer escapes / as \/ but leaves é unescaped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModificationJson,
    testing::Values(
        JsonCase{"Deleted", Modification::deleted(2, 4), R"({"deleted":{"_0":[2,4]}})"},
        JsonCase{"DeletedAtTheExtremes", Modification::deleted(int64Min, int64Max),
                 R"({"deleted":{"_0":[-9223372036854775808,9223372036854775807]}})"},
        JsonCase{"Inserted", Modification::inserted(1, {"a\n", "b"}), R"({"inserted":{"_0":1,"_1":["a\n","b"]}})"},
        JsonCase{"InsertedNothing", Modification::inserted(-3, {}), R"({"inserted":{"_0":-3,"_1":[]}})"},
        JsonCase{"InsertedText", Modification::inserted(0, {"a/b \"é\"\r\n"}),
                 R"({"inserted":{"_0":0,"_1":["a\/b \"é\"\r\n"]}})"},
        JsonCase{"DeletedSelection", selection(1, 2, 3, 1),
                 R"({"deletedSelection":{"_0":{"start":{"line":1,"character":2},"end":{"line":3,"character":1}}}})"}));

// Reading ignores unknown keys beside the case key and inside its payload, accepts payload keys in
// any order, and accepts 3.0 as an index because it has no fraction.
TEST(ModificationJsonReading, IgnoresOtherKeysAndKeyOrder) {
    struct Case {
        std::string json;
        Modification expected;
    };
    for (const Case& c : {
             Case{R"({"deleted":{"_0":[2,4]},"other":1})", Modification::deleted(2, 4)},
             Case{R"({"other":{"inserted":{}},"deleted":{"_0":[2,4],"_1":"x"}})", Modification::deleted(2, 4)},
             Case{R"({"inserted":{"_1":["x"],"_0":3}})", Modification::inserted(3, {"x"})},
             Case{R"({"inserted":{"_0":3.0,"_1":[]}})", Modification::inserted(3, {})},
             // A range array is read as its first two elements.
             Case{R"({"deleted":{"_0":[2,4,1]}})", Modification::deleted(2, 4)},
             Case{R"({"deleted":{"_0":[3,3]}})", Modification::deleted(3, 3)},
             Case{R"({"deletedSelection":{"_0":{"end":{"character":1,"line":3},"start":{"line":1,"character":2}}}})",
                  selection(1, 2, 3, 1)},
         }) {
        // The JSON text tags a failure so the table rows can be told apart.
        EXPECT_EQ(platform::json::decode<Modification>(c.json), c.expected) << c.json;
    }
}

struct FailureCase {
    const char* name;
    std::string json;
    platform::DecodingError::Kind kind;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) {
    return out << c.name;
}

class ModificationJsonFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ModificationJsonFailure, ThrowsTheDecodingError) {
    const FailureCase& c = GetParam();
    try {
        const Modification modification = platform::json::decode<Modification>(c.json);
        // Reaching this line means decoding succeeded where it had to throw; printing what was
        // read shows how the input was misread.
        ADD_FAILURE() << "read " << testing::PrintToString(modification);
    } catch (const platform::DecodingError& error) {
        // The kind's name and the debug description are added so a wrong kind can be traced to its
        // cause.
        EXPECT_EQ(error.kind(), c.kind) << platform::toString(error.kind()) << ": " << error.debugDescription();
    }
}

using Kind = platform::DecodingError::Kind;

// Backwards ranges, fractions, numbers beyond int64, broken JSON and a non-UTF-8 line are
// dataCorrupted. A missing key is keyNotFound, null or a one-element range is valueNotFound, and a
// JSON value of the wrong type is typeMismatch.
INSTANTIATE_TEST_SUITE_P(
    Forms, ModificationJsonFailure,
    testing::Values(
        FailureCase{"BackwardsRange", R"({"deleted":{"_0":[4,2]}})", Kind::dataCorrupted},
        FailureCase{"BackwardsRangeAtTheExtremes", R"({"deleted":{"_0":[9223372036854775807,-9223372036854775808]}})",
                    Kind::dataCorrupted},
        FailureCase{"RangeMissing", R"({"deleted":{}})", Kind::keyNotFound},
        FailureCase{"RangeOfOneBound", R"({"deleted":{"_0":[1]}})", Kind::valueNotFound},
        FailureCase{"RangeAsText", R"({"deleted":{"_0":"1...2"}})", Kind::typeMismatch},
        FailureCase{"RangeWithAFraction", R"({"deleted":{"_0":[1.5,2]}})", Kind::dataCorrupted},
        FailureCase{"RangeBeyond64Bits", R"({"deleted":{"_0":[1,9223372036854775808]}})", Kind::dataCorrupted},
        FailureCase{"CaseNotAnObject", R"({"deleted":5})", Kind::typeMismatch},
        FailureCase{"CaseNull", R"({"deleted":null})", Kind::valueNotFound},
        FailureCase{"LinesMissing", R"({"inserted":{"_0":1}})", Kind::keyNotFound},
        FailureCase{"LineNotText", R"({"inserted":{"_0":1,"_1":["a",1]}})", Kind::typeMismatch},
        FailureCase{"IndexNull", R"({"inserted":{"_0":null,"_1":[]}})", Kind::valueNotFound},
        FailureCase{"IndexAsText", R"({"inserted":{"_0":"1","_1":[]}})", Kind::typeMismatch},
        FailureCase{"SelectionWithoutEnd", R"({"deletedSelection":{"_0":{"start":{"line":0,"character":0}}}})",
                    Kind::keyNotFound},
        FailureCase{"NotAnObject", R"([{"deleted":{"_0":[2,4]}}])", Kind::typeMismatch},
        FailureCase{"NotJson", R"({"deleted":)", Kind::dataCorrupted},
        FailureCase{"LineNotUTF8", "{\"inserted\":{\"_0\":0,\"_1\":[\"\xFF\"]}}", Kind::dataCorrupted}));

TEST(ModificationJsonKeyCount, MustBeExactlyOneCaseKey) {
    // No keys, an unknown key, two or three case keys, and a case key spelled with a capital
    // letter all fail the same way: typeMismatch on Modification with an empty coding path. So the
    // case key must match exactly and appear alone.
    for (const std::string json : {
             R"({})",
             R"({"other":{"_0":[2,4]}})",
             R"({"deleted":{"_0":[2,4]},"inserted":{"_0":0,"_1":[]}})",
             R"({"deleted":{"_0":[2,4]},"inserted":{"_0":0,"_1":[]},"deletedSelection":{}})",
             R"({"Deleted":{"_0":[2,4]}})",
         }) {
        try {
            platform::json::decode<Modification>(json);
            ADD_FAILURE() << json << " was read";
        } catch (const platform::DecodingError& error) {
            EXPECT_EQ(error.kind(), Kind::typeMismatch) << json;
            EXPECT_EQ(error.type(), "Modification") << json;
            EXPECT_EQ(error.debugDescription(), "Invalid number of keys found, expected one.") << json;
            EXPECT_TRUE(error.codingPath().empty()) << json;
        }
    }
}

TEST(ModificationJsonKeyCount, FailureCarriesThePathOfTheOuterObject) {
    try {
        // decodeWith exposes the parsed root, so the empty object at index 1 is decoded as an
        // array element; the error has to carry the path from the root down to it.
        platform::json::decodeWith(R"({"modifications":[{"deleted":{"_0":[0,0]}},{}]})", [](const auto& root) {
            std::vector<Modification> modifications;
            for (const auto element : root["modifications"].elements()) {
                modifications.push_back(Modification::decode(element));
            }
            return modifications;
        });
        ADD_FAILURE() << "read";
    } catch (const platform::DecodingError& error) {
        EXPECT_EQ(error.debugDescription(), "Invalid number of keys found, expected one.");
        const platform::CodingPath expected = {platform::CodingKey::key("modifications"),
                                               platform::CodingKey::index(1)};
        EXPECT_EQ(error.codingPath(), expected);
    }
}

TEST(ModificationJsonWriting, RefusesALineThatIsNotUTF8) {
    // Writing a line whose bytes are not valid UTF-8 throws EncodingError rather than producing
    // JSON, even though the other line is fine.
    EXPECT_THROW(platform::json::encode(Modification::inserted(0, {"ok", "\xC0\xAF"})), platform::EncodingError);
}

} // namespace
