/*
 * Verifies that TraceSink::standardOutput returns one shared instance and that writeLine passes
 * non-ASCII text, empty lines and embedded line feeds through unchanged, adding one line feed to
 * each.
 */
#include "Platform/Foundation/TraceSink.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::TraceSink;

TEST(TraceSink, TheStandardOutputSinkIsOneObjectThatWritesWholeLines) {
    TraceSink& sink = TraceSink::standardOutput();
    EXPECT_EQ(&sink, &TraceSink::standardOutput());

    testing::internal::CaptureStdout();
    sink.writeLine("Status.forceResetAuthStatus: 已强制重置状态为 notLoggedIn");
    sink.writeLine("");
    sink.writeLine("a\nline with its own break");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Status.forceResetAuthStatus: 已强制重置状态为 notLoggedIn\n\na\nline with its own break\n");
}

} // namespace
