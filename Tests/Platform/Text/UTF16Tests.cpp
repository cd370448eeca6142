/*
 * Checks utf16Count, the number of UTF-16 code units a UTF-8 string would become, and
 * byteOffsetOfUTF16Offset, which maps a UTF-16 column back to a byte offset. A parameterized table
 * pins hand-worked counts, and a randomized test compares the count with ICU's own conversion. The
 * offset tests cover clamping, surrogate pairs and ill-formed bytes.
 */
#include "Platform/Text/UTF16.hpp"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace platform::text {
namespace {

struct CountCase {
    const char* name;
    std::string text;
    std::size_t units;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.name;
}

class UTF16Count : public testing::TestWithParam<CountCase> {};

TEST_P(UTF16Count, CountsCodeUnitsFromUTF8) {
    EXPECT_EQ(utf16Count(GetParam().text), GetParam().units);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UTF16Count,
    testing::Values(
        CountCase{"Empty", "", 0}, CountCase{"Ascii", "abc\r\n", 5}, CountCase{"TwoByteScalar", "caf\u00E9", 4},
        CountCase{"ThreeByteScalar", "\u4E2D", 1}, CountCase{"SurrogatePair", "a\U0001F600b", 4},
        CountCase{"EmojiSequence", "\U0001F469\u200D\U0001F4BB", 5}, CountCase{"IllFormedByte", "\xFF", 1},
        CountCase{"TruncatedSequence", "\xE2\x82", 1}, CountCase{"TruncatedFourByteSequence", "\xF0\x9F\x98", 1},
        CountCase{"EncodedSurrogate", "\xED\xA0\x80", 3},
        CountCase{"LongAsciiWithOneEmoji", std::string(100, 'x').append("\U0001F600").append(50, 'y'), 152}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

TEST(UTF16Count, AgreesWithIcuConversionOnRandomBytes) {
    // ICU's conversion substitutes U+FFFD for each maximal ill-formed subsequence, as the count does.
    std::mt19937 random(7);
    // The fixed seed makes every run draw the same 2000 strings, so a failure reproduces.
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> kind(0, 3);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        for (int i = 0; i < 40; ++i) {
            // Mostly bytes of plausible sequences, so that valid scalars appear among the broken ones.
            const int k = kind(random);
            // Kinds: any byte, a continuation byte 0x80 to 0xBF, a lead byte 0xE0 to 0xF4, or
            // ASCII.
            text.push_back(static_cast<char>(k == 0   ? byte(random)
                                             : k == 1 ? 0x80 + byte(random) % 64
                                             : k == 2 ? 0xE0 + byte(random) % 21
                                                      : byte(random) % 128));
        }
        UErrorCode status = U_ZERO_ERROR;
        std::int32_t length = 0;
        // The converted length never exceeds the byte count, since each sequence or ill-formed
        // subsequence yields at most as many units as it has bytes, so this buffer suffices.
        std::vector<UChar> buffer(text.size() * 2 + 1);
        u_strFromUTF8WithSub(buffer.data(), static_cast<std::int32_t>(buffer.size()), &length, text.data(),
                             static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        ASSERT_EQ(utf16Count(text), static_cast<std::size_t>(length)) << testing::PrintToString(text);
    }
}

TEST(UTF16Offsets, MapToByteOffsetsAndClamp) {
    // Layout: "a" is byte 0 and unit 0, the emoji bytes 1 to 4 and units 1 to 2, "b" byte 5 and
    // unit 3, é bytes 6 to 7 and unit 4; 8 bytes, 5 units.
    const std::string text = "a\U0001F600b\u00E9"; // a, a surrogate pair, b, é (2 bytes)
    struct Case {
        std::size_t units;
        std::size_t bytes;
    };
    // Past the last unit, at 6 and at 1000, the offset clamps to the byte length 8.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 5}, Case{4, 6}, Case{5, 8}, Case{6, 8}, Case{1000, 8}}) {
        EXPECT_EQ(byteOffsetOfUTF16Offset(text, c.units), c.bytes) << c.units;
    }
    EXPECT_EQ(byteOffsetOfUTF16Offset("", 3), 0u);
}

TEST(UTF16Offsets, OffsetInsideASurrogatePairLeavesTheScalarOut) {
    const std::string text = "a\U0001F600b";
    EXPECT_EQ(byteOffsetOfUTF16Offset(text, 2), 1u);
    // Cutting a line at columns 2 and 3 then keeps the emoji whole or leaves it out, never half of it.
    EXPECT_EQ(text.substr(0, byteOffsetOfUTF16Offset(text, 2)), "a");
    EXPECT_EQ(text.substr(byteOffsetOfUTF16Offset(text, 2)), "\U0001F600b");
}

TEST(UTF16Offsets, IllFormedSequencesCountOneUnitEach) {
    // The truncated E2 82 is one unit spanning two bytes, so unit 1 lands on the x at byte 2; FF
    // and FE are one unit each.
    EXPECT_EQ(byteOffsetOfUTF16Offset("\xE2\x82x", 1), 2u);
    EXPECT_EQ(byteOffsetOfUTF16Offset("\xFF\xFEx", 2), 2u);
}

} // namespace
} // namespace platform::text
