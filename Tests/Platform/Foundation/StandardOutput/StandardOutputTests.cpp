/*
 * Checks writeLineToStandardOutput through GoogleTest's stdout capture. Each call must emit its
 * text unchanged followed by exactly one line feed. Whole lines must arrive intact when several
 * threads write at once.
 */
#include "Platform/Foundation/StandardOutput.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::writeLineToStandardOutput;

// Standard output is redirected to a file by GoogleTest for the length of each test.
std::string capture(const std::function<void()>& write) {
    testing::internal::CaptureStdout();
    write();
    return testing::internal::GetCapturedStdout();
}

TEST(StandardOutput, EndsEachLineWithOneLineFeed) {
    // A 5000-character line checks that long input is neither truncated nor split.
    const std::string longLine(5000, 'x');
    const std::string written = capture([&] {
        writeLineToStandardOutput("first");
        writeLineToStandardOutput("");
        // The embedded line feed is written as given; the function adds only its own line feed at
        // the end.
        writeLineToStandardOutput("🔍 with 'a\nbreak' inside");
        writeLineToStandardOutput(longLine);
    });
    EXPECT_EQ(written, "first\n\n🔍 with 'a\nbreak' inside\n" + longLine + "\n");
}

TEST(StandardOutput, LinesOfConcurrentWritersNeverMix) {
    constexpr int threads = 8;
    constexpr int linesPerThread = 200;
    const std::string written = capture([&] {
        std::vector<std::future<void>> writers;
        for (int thread = 0; thread < threads; ++thread) {
            writers.push_back(std::async(std::launch::async, [thread] {
                // Lines of different lengths on both sides of the stack buffer, so both ways of writing take part.
                const std::string body(thread % 2 == 0 ? 300 : 3000, static_cast<char>('a' + thread));
                for (int line = 0; line < linesPerThread; ++line) {
                    writeLineToStandardOutput(std::to_string(thread) + ":" + body);
                }
            }));
        }
        for (auto& writer : writers) {
            // A writer still running after ten seconds fails the test here instead of hanging the
            // capture.
            ASSERT_EQ(writer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        }
    });

    std::map<std::string, int> seen;
    std::istringstream lines(written);
    for (std::string line; std::getline(lines, line);) {
        ++seen[line];
    }
    // Exactly eight distinct lines means none was interleaved with another, because any mix would
    // produce an extra key.
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(threads));
    for (int thread = 0; thread < threads; ++thread) {
        const std::string body(thread % 2 == 0 ? 300 : 3000, static_cast<char>('a' + thread));
        // Each thread's line must appear all 200 times.
        EXPECT_EQ(seen[std::to_string(thread) + ":" + body], linesPerThread);
    }
}

} // namespace
