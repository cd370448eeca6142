/*
 * Tests how raw 64-bit integers map to ObservedAXStatus and ExtensionPermissionStatus and back.
 * Each type gets a table of accepted and rejected inputs, a round-trip check over every case, and
 * a count of distinct cases in a hash set. A few facts are also pinned by static_assert.
 */
#include "Status/ExtensionPermissionStatus.hpp"
#include "Status/ObservedAXStatus.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_set>
#include <vector>

namespace {

using status::ExtensionPermissionStatus;
using status::ObservedAXStatus;

// The two ends of the 64-bit range show that values far outside the accepted span are rejected,
// not only the neighbours just past each end.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// The integers that arrive over XPC are checked at compile time too, so a constexpr regression shows up as a build
// failure rather than a runtime surprise.
static_assert(ObservedAXStatus::fromRawValue(1) == ObservedAXStatus::trusted);
// 3 is one past the largest accepted raw value, 2 for enabled, so it is the first rejected value
// above the range.
static_assert(!ExtensionPermissionStatus::fromRawValue(3).has_value());

// Pairs a raw input with the expected result; std::nullopt means fromRawValue must reject the
// input.
struct AXCase {
    std::int64_t raw;
    std::optional<ObservedAXStatus> expected;
};

TEST(ObservedAXStatusTests, FromRawValueAcceptsExactlyMinusOneToOne) {
    const std::vector<AXCase> cases{
        {-1, ObservedAXStatus::unknown},
        {0, ObservedAXStatus::notTrusted},
        {1, ObservedAXStatus::trusted},
        {2, std::nullopt},
        {-2, std::nullopt},
        {int64Max, std::nullopt},
        {int64Min, std::nullopt},
    };
    for (const auto& c : cases) {
        // Labels any failure inside the loop with the raw value under test.
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(ObservedAXStatus::fromRawValue(c.raw), c.expected);
    }
}

TEST(ObservedAXStatusTests, EveryCaseRoundTripsThroughItsRawValue) {
    const std::vector<std::pair<ObservedAXStatus, std::int64_t>> cases{
        {ObservedAXStatus::unknown, -1}, {ObservedAXStatus::notTrusted, 0}, {ObservedAXStatus::trusted, 1}};
    // The set holds only distinct values, so a final size of 3 shows that the three cases are
    // unequal under the type's hash and equality.
    std::unordered_set<ObservedAXStatus> seen;
    for (const auto& [status, raw] : cases) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(status.rawValue(), raw);
        EXPECT_EQ(ObservedAXStatus::fromRawValue(status.rawValue()), status);
        // A value rebuilt from its raw number must hash like the constant, so both land on the
        // same unordered-container entry.
        EXPECT_EQ(std::hash<ObservedAXStatus>{}(status),
                  std::hash<ObservedAXStatus>{}(*ObservedAXStatus::fromRawValue(raw)));
        seen.insert(status);
    }
    EXPECT_EQ(seen.size(), 3u);
}

struct ExtensionCase {
    std::int64_t raw;
    std::optional<ExtensionPermissionStatus> expected;
};

TEST(ExtensionPermissionStatusTests, FromRawValueAcceptsExactlyMinusOneToTwo) {
    const std::vector<ExtensionCase> cases{
        {-1, ExtensionPermissionStatus::unknown},
        {0, ExtensionPermissionStatus::disabled},
        {1, ExtensionPermissionStatus::unavailable},
        {2, ExtensionPermissionStatus::enabled},
        {3, std::nullopt},
        {-2, std::nullopt},
        {int64Max, std::nullopt},
        {int64Min, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(ExtensionPermissionStatus::fromRawValue(c.raw), c.expected);
    }
}

TEST(ExtensionPermissionStatusTests, EveryCaseRoundTripsThroughItsRawValue) {
    const std::vector<std::pair<ExtensionPermissionStatus, std::int64_t>> cases{
        {ExtensionPermissionStatus::unknown, -1},
        {ExtensionPermissionStatus::disabled, 0},
        {ExtensionPermissionStatus::unavailable, 1},
        {ExtensionPermissionStatus::enabled, 2}};
    std::unordered_set<ExtensionPermissionStatus> seen;
    for (const auto& [status, raw] : cases) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(status.rawValue(), raw);
        EXPECT_EQ(ExtensionPermissionStatus::fromRawValue(status.rawValue()), status);
        seen.insert(status);
    }
    // Four entries prove that none of the four cases compare equal.
    EXPECT_EQ(seen.size(), 4u);
}

// Disabled and unavailable sit on adjacent raw values, 0 and 1. The test checks both the type's
// own inequality and the underlying value().
TEST(ExtensionPermissionStatusTests, DisabledAndUnavailableStayDistinct) {
    const ExtensionPermissionStatus disabled = ExtensionPermissionStatus::disabled;
    const ExtensionPermissionStatus unavailable = ExtensionPermissionStatus::unavailable;
    EXPECT_NE(disabled, unavailable);
    EXPECT_EQ(disabled.rawValue(), 0);
    EXPECT_EQ(unavailable.rawValue(), 1);
    EXPECT_NE(disabled.value(), unavailable.value());
}

} // namespace
