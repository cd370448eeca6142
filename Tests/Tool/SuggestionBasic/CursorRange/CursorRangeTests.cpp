/*
 * These table-driven tests cover the Position and CursorRange value types: their constants,
 * readable text, ordering, containment, intersection, shape queries, saturating line count,
 * equality and hashing, and JSON coding. Most tables build ranges through the local `range` helper
 * and put the range's `description()` or the position's `readableText()` into failure messages, so
 * a failing row names itself. Many rows push coordinates to the 64-bit limits, where adding one to
 * a line or subtracting two lines would overflow if done naively. The JSON tests check both the
 * exact encoded text and the `DecodingError::Kind` reported for each malformed input.
 */
#include "SuggestionBasic/CursorRange.hpp"
#include "SuggestionBasic/LSPRange.hpp"
#include "SuggestionBasic/Position.hpp"

#include "Platform/Foundation/Json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using platform::DecodingError;
using suggestionbasic::CursorRange;
using suggestionbasic::LSPRange;
using suggestionbasic::Position;

// The two limits are the values at which line arithmetic (adding one, or subtracting one line from
// another) would overflow, so the tables below use them to check that results stay exact or
// saturate.
constexpr std::int64_t maxInt = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t minInt = std::numeric_limits<std::int64_t>::min();

// Arguments run start line, start character, end line, end character, so each table row reads as a
// single range. The pairs are passed on unchanged, and a backwards range stays backwards.
CursorRange range(std::int64_t startLine, std::int64_t startCharacter, std::int64_t endLine,
                  std::int64_t endCharacter) {
    return CursorRange({startLine, startCharacter}, {endLine, endCharacter});
}

// --- Position --------------------------------------------------------------------------------------------------

TEST(PositionTest, ConstantsAreTheAgreedPlaces) {
    EXPECT_EQ(Position::zero(), (Position{0, 0}));
    EXPECT_EQ(Position::outOfScope(), (Position{-1, -1}));
}

struct ReadableTextCase {
    Position position;
    const char* text;
};

// Lines gain one in the text and characters do not. For example, {41, 1000} reads "[42, 1000]". At
// maxInt the line text is one past the int64 maximum, so the formatting must not add in 64-bit
// arithmetic. At minInt, adding one gives -9223372036854775807 with no wrap.
TEST(PositionTest, ReadableTextCountsLinesFromOneAndCharactersAsStored) {
    const std::vector<ReadableTextCase> cases = {
        {{0, 4}, "[1, 4]"},
        {{0, 0}, "[1, 0]"},
        {{-1, -1}, "[0, -1]"},
        {{-5, 3}, "[-4, 3]"},
        {{41, 1000}, "[42, 1000]"},
        // The arithmetic at the limits: exact text, no wrap-around.
        {{maxInt, maxInt}, "[9223372036854775808, 9223372036854775807]"},
        {{minInt, minInt}, "[-9223372036854775807, -9223372036854775808]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.position.readableText(), c.text) << c.text;
    }
}

TEST(PositionTest, OrdersByLineThenCharacter) {
    EXPECT_LT((Position{1, 9}), (Position{2, 0}));
    EXPECT_LT((Position{2, 0}), (Position{2, 1}));
    EXPECT_GT((Position{3, 0}), (Position{2, 100}));
    // The line is compared first, so a minInt line sorts before line -1 even though its character
    // is maxInt.
    EXPECT_LT((Position{minInt, maxInt}), (Position{-1, minInt}));
    EXPECT_LE((Position{2, 2}), (Position{2, 2}));
}

// --- Construction and queries --------------------------------------------------------------------------------------

TEST(CursorRangeTest, ConstructorsTakeValuesUnchanged) {
    // The constructor neither sorts nor checks its positions. Start {5, 6} stays after end {1, 2}.
    const CursorRange fromPositions(Position{5, 6}, Position{1, 2});
    EXPECT_EQ(fromPositions.start, (Position{5, 6}));
    EXPECT_EQ(fromPositions.end, (Position{1, 2}));
    // The factory, the brace form and the Position form must all produce the same value.
    EXPECT_EQ(CursorRange::fromPairs({5, 6}, {1, 2}), fromPositions);
    EXPECT_EQ(CursorRange({5, 6}, {1, 2}), fromPositions);
    EXPECT_EQ(CursorRange::zero(), range(0, 0, 0, 0));
    EXPECT_EQ(CursorRange::outOfScope(), range(-1, -1, -1, -1));
    EXPECT_EQ(CursorRange::cursor({3, 4}), range(3, 4, 3, 4));
}

TEST(CursorRangeTest, CursorIsEmptyAndContainsOnlyItsPosition) {
    const CursorRange cursor = CursorRange::cursor({3, 4});
    EXPECT_TRUE(cursor.isEmpty());
    EXPECT_TRUE(cursor.contains(Position{3, 4}));
    // Each neighbour differs from the cursor by one in a single coordinate. {0, 0} covers a
    // far-away position.
    for (const Position other : {Position{3, 3}, Position{3, 5}, Position{2, 4}, Position{4, 4}, Position{0, 0}}) {
        EXPECT_FALSE(cursor.contains(other)) << other.readableText();
    }
}

struct ContainsPositionCase {
    CursorRange range;
    Position position;
    bool contained;
};

TEST(CursorRangeTest, ContainsPositionIsInclusiveAtBothEnds) {
    // The range runs from [1,4] to [3,2]. A position on a middle line is inside whatever its
    // character, even maxInt, because whole positions are compared in order.
    const CursorRange r = range(1, 4, 3, 2);
    const std::vector<ContainsPositionCase> cases = {
        {r, {1, 4}, true},
        {r, {3, 2}, true},
        {r, {2, 0}, true},
        {r, {2, maxInt}, true},
        {r, {1, 3}, false},
        {r, {3, 3}, false},
        {r, {0, 100}, false},
        {r, {4, 0}, false},
        // A backwards range contains nothing, not even its own ends.
        {range(5, 0, 3, 0), {4, 0}, false},
        {range(5, 0, 3, 0), {5, 0}, false},
        {range(5, 0, 3, 0), {3, 0}, false},
        {range(2, 9, 2, 3), {2, 5}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.range.contains(c.position), c.contained)
            << c.range.description() << " contains " << c.position.readableText();
    }
}

struct RangeRelationCase {
    CursorRange outer;
    CursorRange inner;
    bool contains;
    bool strictlyContains;
};

TEST(CursorRangeTest, ContainsRangeIsInclusiveAndStrictlyContainsIsNot) {
    // `contains` accepts an inner range that shares either end with the outer one.
    // `strictlyContains` rejects it. A cursor at [2,0] strictly inside still counts as strictly
    // contained.
    const CursorRange outer = range(1, 4, 3, 2);
    const std::vector<RangeRelationCase> cases = {
        {outer, outer, true, false},
        {outer, range(1, 4, 2, 0), true, false}, // shares start
        {outer, range(2, 0, 3, 2), true, false}, // shares end
        {outer, range(1, 5, 3, 1), true, true},
        {outer, range(2, 0, 2, 0), true, true},
        {outer, range(1, 3, 2, 0), false, false}, // starts before
        {outer, range(2, 0, 3, 3), false, false}, // ends after
        {outer, range(0, 0, 9, 0), false, false}, // encloses
        // An inner range written backwards whose ends both lie inside still counts: only its ends are compared.
        {outer, range(3, 0, 2, 0), true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.outer.contains(c.inner), c.contains) << c.outer.description() << " / " << c.inner.description();
        EXPECT_EQ(c.outer.strictlyContains(c.inner), c.strictlyContains)
            << c.outer.description() << " / " << c.inner.description();
    }
}

struct IntersectsCase {
    LSPRange other;
    bool intersects;
    const char* why;
};

TEST(CursorRangeTest, IntersectsWhenTheOtherRangeStartsOrEndsInside) {
    // Self spans [2,0] to [4,0]. The rows show that intersection holds exactly when the other
    // range's start or end lies in self, ends included. So "encloses self", with both ends
    // outside, is false.
    const CursorRange self = range(2, 0, 4, 0);
    const std::vector<IntersectsCase> cases = {
        {{{3, 0}, {9, 0}}, true, "starts inside"},   {{{0, 0}, {3, 0}}, true, "ends inside"},
        {{{2, 0}, {9, 0}}, true, "starts at start"}, {{{4, 0}, {9, 0}}, true, "starts at end"},
        {{{0, 0}, {2, 0}}, true, "ends at start"},   {{{0, 0}, {4, 0}}, true, "ends at end"},
        {{{2, 5}, {3, 5}}, true, "inside"},          {{{0, 0}, {9, 0}}, false, "encloses self"},
        {{{0, 0}, {1, 9}}, false, "before"},         {{{4, 1}, {9, 0}}, false, "after"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(self.intersects(c.other), c.intersects) << c.why;
    }
}

struct ShapeCase {
    CursorRange range;
    bool isEmpty;
    bool isOneLine;
    bool isValid;
    std::int64_t lineCount;
    const char* description;
};

// Each row checks five queries. isEmpty is start equal to end. isOneLine compares only the lines.
// isValid is false for the negative outOfScope range, for backwards ranges and for a negative
// character or line. lineCount is end line minus start line plus one, so range(5,0,3,0) gives
// 3-5+1 = -1. description joins the two readable texts with " - ".
TEST(CursorRangeTest, ShapeQueries) {
    const std::vector<ShapeCase> cases = {
        {CursorRange::zero(), true, true, true, 1, "[1, 0] - [1, 0]"},
        {CursorRange::outOfScope(), true, true, false, 1, "[0, -1] - [0, -1]"},
        {range(0, 4, 2, 0), false, false, true, 3, "[1, 4] - [3, 0]"},
        {range(2, 9, 2, 3), false, true, false, 1, "[3, 9] - [3, 3]"},
        {range(1, 9, 2, 0), false, false, true, 2, "[2, 9] - [3, 0]"},
        {range(5, 0, 3, 0), false, false, false, -1, "[6, 0] - [4, 0]"},
        {range(0, -1, 0, 3), false, true, false, 1, "[1, -1] - [1, 3]"},
        {range(0, 0, -1, 0), false, false, false, 0, "[1, 0] - [0, 0]"},
        {range(7, 7, 7, 7), true, true, true, 1, "[8, 7] - [8, 7]"},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE attaches the expected description to all five checks, so a failure names
        // its row.
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.range.isEmpty(), c.isEmpty);
        EXPECT_EQ(c.range.isOneLine(), c.isOneLine);
        EXPECT_EQ(c.range.isValid(), c.isValid);
        EXPECT_EQ(c.range.lineCount(), c.lineCount);
        EXPECT_EQ(c.range.description(), c.description);
    }
}

struct LineCountCase {
    std::int64_t startLine;
    std::int64_t endLine;
    std::int64_t lineCount;
};

// The exact results are the ones that fit. {0, maxInt-1} gives maxInt, and {maxInt, -2} gives
// -2-maxInt+1, which is minInt. Rows past the limits clamp: {0, maxInt} would be maxInt+1 and
// gives maxInt, and {maxInt, minInt} gives minInt.
TEST(CursorRangeTest, LineCountSaturatesAtTheSixtyFourBitLimits) {
    const std::vector<LineCountCase> cases = {
        {0, maxInt - 1, maxInt},  {0, maxInt, maxInt},      {-1, maxInt, maxInt}, {minInt, maxInt, maxInt},
        {maxInt, minInt, minInt}, {maxInt, -1, minInt + 1}, {maxInt, -2, minInt}, {maxInt, 0, -maxInt + 1},
        {minInt, minInt, 1},      {maxInt, maxInt, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(range(c.startLine, 0, c.endLine, 0).lineCount(), c.lineCount) << c.startLine << " .. " << c.endLine;
    }
}

// Each range in `different` changes one field or swaps fields. The test asks for distinct hashes
// on these six, which is more than std::unordered_set needs. Re-inserting an equal range must not
// grow the set, so it ends with 7 entries.
TEST(CursorRangeTest, EqualityAndHashGoByAllFourNumbers) {
    const CursorRange base = range(1, 2, 3, 4);
    EXPECT_EQ(base, range(1, 2, 3, 4));
    EXPECT_EQ(base.hash(), range(1, 2, 3, 4).hash());
    const std::vector<CursorRange> different = {range(0, 2, 3, 4), range(1, 0, 3, 4), range(1, 2, 0, 4),
                                                range(1, 2, 3, 0), range(2, 1, 4, 3), range(3, 4, 1, 2)};
    std::unordered_set<CursorRange> set{base};
    for (const auto& other : different) {
        EXPECT_NE(base, other) << other.description();
        EXPECT_NE(base.hash(), other.hash()) << other.description();
        set.insert(other);
    }
    set.insert(range(1, 2, 3, 4));
    EXPECT_EQ(set.size(), different.size() + 1);
}

// --- JSON ------------------------------------------------------------------------------------------------------

TEST(CursorRangeJsonTest, WritesStartThenEndInCompactForm) {
    // The expected encoding is compact, with start before end and line before character. A
    // Position also encodes on its own, and the 64-bit limits are written out exactly.
    EXPECT_EQ(platform::json::encode(range(3, 0, 3, 7)),
              R"({"start":{"line":3,"character":0},"end":{"line":3,"character":7}})");
    EXPECT_EQ(platform::json::encode(Position{maxInt, minInt}),
              R"({"line":9223372036854775807,"character":-9223372036854775808})");
}

TEST(CursorRangeJsonTest, RoundTripsEveryRange) {
    // The list includes a backwards range and one at the limits, so decoding must keep values as
    // they are rather than reorder or clamp them.
    const std::vector<CursorRange> ranges = {CursorRange::zero(), CursorRange::outOfScope(), range(5, 0, 3, 0),
                                             range(minInt, maxInt, maxInt, minInt), range(1, 2, 3, 4)};
    for (const auto& r : ranges) {
        EXPECT_EQ(platform::json::decode<CursorRange>(platform::json::encode(r)), r) << r.description();
    }
}

struct DecodeCase {
    const char* json;
    CursorRange expected;
};

TEST(CursorRangeJsonTest, ReadsByKeyNameIgnoringOthers) {
    // Rows vary key order, add extra keys at both levels, and write whole numbers as 5.0 and -1e0.
    // Each must decode to the same four integers.
    const std::vector<DecodeCase> cases = {
        {R"({"end":{"character":7,"line":3},"start":{"character":0,"line":3}})", range(3, 0, 3, 7)},
        {R"({"start":{"line":1,"character":2},"end":{"line":3,"character":4},"extra":[1,{"x":null}]})",
         range(1, 2, 3, 4)},
        {R"({"start":{"line":1,"character":2,"x":"y"},"end":{"line":3,"character":4}})", range(1, 2, 3, 4)},
        // Whole numbers written as doubles are integers.
        {R"({"start":{"line":5.0,"character":0},"end":{"line":6,"character":-1e0}})", range(5, 0, 6, -1)},
        // Backwards and negative ranges are carried as they are; validity is the reader's question.
        {R"({"start":{"line":9,"character":9},"end":{"line":-1,"character":-1}})", range(9, 9, -1, -1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::json::decode<CursorRange>(c.json), c.expected) << c.json;
    }
}

struct FailureCase {
    const char* json;
    DecodingError::Kind kind;
};

TEST(CursorRangeJsonTest, FailsWithTheDecodingErrorWhenAPositionIsMissingOrMalformed) {
    using Kind = DecodingError::Kind;
    // Each row maps one fault to a kind. A missing key gives keyNotFound, and null gives
    // valueNotFound. An array, string or quoted number where an object or integer belongs gives
    // typeMismatch, as does a top-level array. A fractional line, a line one past int64's maximum,
    // and truncated text give dataCorrupted.
    const std::vector<FailureCase> cases = {
        {R"({"start":{"line":0,"character":0}})", Kind::keyNotFound},
        {R"({"end":{"line":0,"character":0}})", Kind::keyNotFound},
        {R"({"start":{"line":0},"end":{"line":0,"character":0}})", Kind::keyNotFound},
        {R"({"start":{"line":0,"character":0},"end":{"character":0}})", Kind::keyNotFound},
        {R"({"start":null,"end":{"line":0,"character":0}})", Kind::valueNotFound},
        {R"({"start":{"line":0,"character":0},"end":{"line":null,"character":0}})", Kind::valueNotFound},
        {R"({"start":[0,0],"end":{"line":0,"character":0}})", Kind::typeMismatch},
        {R"({"start":"[1, 0]","end":{"line":0,"character":0}})", Kind::typeMismatch},
        {R"({"start":{"line":"0","character":0},"end":{"line":0,"character":0}})", Kind::typeMismatch},
        {R"({"start":{"line":0.5,"character":0},"end":{"line":0,"character":0}})", Kind::dataCorrupted},
        {R"({"start":{"line":9223372036854775808,"character":0},"end":{"line":0,"character":0}})", Kind::dataCorrupted},
        {R"([])", Kind::typeMismatch},
        {R"({"start":{"line":0,"character":0},"end":)", Kind::dataCorrupted},
    };
    for (const auto& c : cases) {
        // If decode returns, ADD_FAILURE records the row and the loop goes on. Only a
        // DecodingError is caught, so any other exception ends the test as a failure.
        try {
            (void)platform::json::decode<CursorRange>(c.json);
            ADD_FAILURE() << "decoded " << c.json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.json << ": " << error.debugDescription();
        }
    }
}

} // namespace
