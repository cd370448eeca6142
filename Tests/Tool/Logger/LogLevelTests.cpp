/*
 * Checks that each of the three log levels maps to its lowercase name and back again, and that
 * parsing accepts only those exact names: any other casing, surrounding space, empty text or
 * unknown word yields no level.
 */
#include "Logger/LogLevel.hpp"

#include <gtest/gtest.h>

namespace logger {
namespace {

TEST(LogLevel, RawValuesRoundTrip) {
    for (const LogLevel level : {LogLevel::debug, LogLevel::info, LogLevel::error}) {
        EXPECT_EQ(logLevelFromRawValue(rawValue(level)), level);
    }
    EXPECT_EQ(rawValue(LogLevel::debug), "debug");
    EXPECT_EQ(rawValue(LogLevel::info), "info");
    EXPECT_EQ(rawValue(LogLevel::error), "error");
}

TEST(LogLevel, AnyOtherTextIsAbsent) {
    for (const char* text : {"Info", "ERROR", "Debug", "warning", "", " info", "info ", "fault"}) {
        EXPECT_FALSE(logLevelFromRawValue(text).has_value()) << '"' << text << '"';
    }
}

} // namespace
} // namespace logger
