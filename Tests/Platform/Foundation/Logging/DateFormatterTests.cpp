/*
 * Checks DateFormatter against fixed expected texts and against utcLogText, which builds the same
 * log pattern with std::chrono and snprintf alone. The parameterised cases cover offsets, times
 * before the epoch, fractions of a second and non-Latin digits, and each case calls string twice
 * so that a text kept from the first call is exercised too. Other tests step through times in
 * mixed order, append to an existing string, and share one formatter among eight threads, each
 * comparing its result with the one worked out beforehand. The last test expects an unknown
 * pattern letter to throw when the formatter is built.
 */
#include "Platform/Foundation/DateFormatter.hpp"
#include "Platform/Runtime/Error.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// The log pattern: a date and time to milliseconds, then the zone offset, which the cases below
// show as Z in UTC and as +08:00 or -03:30 otherwise.
constexpr const char* kLogPattern = "yyyy-MM-dd'T'HH:mm:ss.SSSZZZZZ";

// Builds a UTC time point from a calendar day plus an hour, minute, second and millisecond.
system_clock::time_point at(year_month_day day, hours h, minutes m, seconds s, milliseconds ms) {
    return sys_days(day) + h + m + s + ms;
}

const system_clock::time_point kSample = at(2024y / March / 5, 7h, 8min, 9s, 123ms);

// An oracle independent of ICU for the log pattern in UTC.
std::string utcLogText(system_clock::time_point time) {
    // floor rounds toward negative infinity, so a time before the epoch still lands on its own
    // calendar day with a positive time of day, and the formatted text is 1969-12-31T23:59:59.999Z
    // rather than a negative clock.
    const auto milliseconds = floor<std::chrono::milliseconds>(time);
    const auto day = floor<days>(milliseconds);
    const year_month_day date(day);
    const hh_mm_ss clock(milliseconds - day);
    char text[64];
    // For kSample this yields 2024-03-05T07:08:09.123Z, with every field zero-padded to a fixed
    // width.
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld.%03ldZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(clock.hours().count()), static_cast<long>(clock.minutes().count()),
                  static_cast<long>(clock.seconds().count()), static_cast<long>(clock.subseconds().count()));
    return text;
}

struct FormatCase {
    const char* name;
    const char* pattern;
    const char* locale;
    const char* zone;
    system_clock::time_point time;
    const char* expected;
    // gtest prints this name when a case fails, in place of the raw bytes of the struct.
    friend void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }
};

class DateFormatterFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(DateFormatterFormats, MatchesTheExpectedText) {
    const FormatCase& c = GetParam();
    const DateFormatter formatter(c.pattern, c.locale, c.zone);
    EXPECT_EQ(formatter.string(c.time), c.expected);
    // The second call of the same second takes the kept text and must agree.
    EXPECT_EQ(formatter.string(c.time), c.expected);
}

// The Shanghai and St_Johns cases apply +8:00 and -3:30 to 07:08 UTC, giving 15:08 and 03:38 on
// the same day.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateFormatterFormats,
    testing::Values(
        FormatCase{"ZeroOffsetIsZ", kLogPattern, "en_US_POSIX", "UTC", kSample, "2024-03-05T07:08:09.123Z"},
        FormatCase{"PositiveOffset", kLogPattern, "en_US_POSIX", "Asia/Shanghai", kSample,
                   "2024-03-05T15:08:09.123+08:00"},
        FormatCase{"HalfHourNegativeOffset", kLogPattern, "en_US_POSIX", "America/St_Johns", kSample,
                   "2024-03-05T03:38:09.123-03:30"},
        FormatCase{"BeforeTheEpochRoundsDown", kLogPattern, "en_US_POSIX", "UTC",
                   at(1969y / December / 31, 23h, 59min, 59s, 999ms), "1969-12-31T23:59:59.999Z"},
        FormatCase{"ZeroMilliseconds", kLogPattern, "en_US_POSIX", "UTC", at(2024y / March / 5, 7h, 8min, 9s, 0ms),
                   "2024-03-05T07:08:09.000Z"},
        FormatCase{"TenthsTruncate", "ss.S", "en_US_POSIX", "UTC", at(2024y / March / 5, 7h, 8min, 9s, 987ms), "09.9"},
        FormatCase{"HundredthsTruncate", "ss.SS", "en_US_POSIX", "UTC", at(2024y / March / 5, 7h, 8min, 9s, 987ms),
                   "09.98"},
        FormatCase{"ExtraDigitsAreZeros", "ss.SSSS", "en_US_POSIX", "UTC", kSample, "09.1230"},
        FormatCase{"RotationStamp", "yyyyMMddHHmmss", "en_US_POSIX", "UTC", kSample, "20240305070809"},
        FormatCase{"NonLatinDigits", "ss.SSS", "ar@numbers=arab", "UTC", kSample, "\u0660\u0669.\u0661\u0662\u0663"}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// The list goes forward, back a second, forward a day, and back to an earlier millisecond, so any
// text kept from one second must not leak into a call for a different time.
TEST(DateFormatter, FollowsMillisecondsAndSecondsInEveryOrder) {
    const DateFormatter formatter(kLogPattern, "en_US_POSIX", "UTC");
    const std::vector<system_clock::time_point> times = {
        kSample,       kSample + 1ms, kSample + 876ms, kSample + 1s,  kSample + 1s + 5ms,
        kSample + 2ms, kSample - 1s,  kSample + 61s,   kSample + 24h, kSample + 876ms,
    };
    for (const auto time : times) {
        EXPECT_EQ(formatter.string(time), utcLogText(time));
    }
}

// appendString adds to the end of the string and leaves the leading "[" and the first stamp in
// place.
TEST(DateFormatter, AppendsToWhatIsThere) {
    const DateFormatter formatter(kLogPattern, "en_US_POSIX", "UTC");
    std::string text = "[";
    formatter.appendString(text, kSample);
    formatter.appendString(text, kSample + 1ms);
    EXPECT_EQ(text, "[2024-03-05T07:08:09.123Z2024-03-05T07:08:09.124Z");
}

// The first call primes the formatter with second 09 and 123 ms; the second call, 333 ms later, is
// still in second 09 but must show 456 ms in the same digits.
TEST(DateFormatter, NonLatinDigitsFollowTheMilliseconds) {
    const DateFormatter formatter("ss.SSS", "ar@numbers=arab", "UTC");
    formatter.string(kSample);
    EXPECT_EQ(formatter.string(kSample + 333ms), "\u0660\u0669.\u0664\u0665\u0666");
}

// Each expected text is computed before any thread starts, so the threads only compare and never
// share the oracle.
TEST(DateFormatter, ManyThreadsAcrossSecondsGetExactTexts) {
    const DateFormatter formatter(kLogPattern, "en_US_POSIX", "UTC");
    std::vector<system_clock::time_point> times;
    std::mt19937_64 random(42);
    for (int index = 0; index < 4000; ++index) {
        // Mostly ascending with overlap, as threads of a busy process call it, and some late callers.
        times.push_back(kSample + milliseconds(index * 7) - milliseconds(random() % 1500));
    }
    std::vector<std::string> expected;
    for (const auto time : times) {
        expected.push_back(utcLogText(time));
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([&, thread] {
            // Threads 0, 3 and 6 take indices that are multiples of 3, threads 1, 4 and 7 the ones
            // with remainder 1, and threads 2 and 5 the rest, so most times are formatted by two
            // or three threads at once.
            for (std::size_t index = static_cast<std::size_t>(thread); index < times.size(); index += 3) {
                if (formatter.string(times[index]) != expected[index]) {
                    ++mismatches;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

// The letter is refused by the constructor, so a bad pattern fails before any time is formatted.
TEST(DateFormatter, AnUnknownPatternLetterIsRejectedWhenMade) {
    EXPECT_THROW(DateFormatter("yyyy-jj", "en_US_POSIX", "UTC"), Error);
}

} // namespace
} // namespace platform
