/*
 * Checks how XPCParlexError renders its cases. A wrapped service error puts "Connection to parlex
 * error: " before the inner error's description, whether that inner error is a platform error
 * value, a standard exception or NoDataError. The wrapped exception pointer comes back as the
 * underlying error.
 */
#include "Platform/Runtime/Error.hpp"
#include "XPCShared/NoDataError.hpp"
#include "XPCShared/XPCParlexError.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace xpcshared {
namespace {

TEST(XPCParlexErrorTest, DescribesEachCase) {
    const auto inner = std::make_exception_ptr(platform::NSErrorValue("D", 7, "inner text"));
    EXPECT_EQ(XPCParlexError::xpcServiceError(inner).errorDescription(), "Connection to parlex error: inner text");
    EXPECT_EQ(
        XPCParlexError::xpcServiceError(std::make_exception_ptr(std::runtime_error("plain"))).localizedDescription(),
        "Connection to parlex error: plain");
    EXPECT_EQ(XPCParlexError::xpcServiceError(std::make_exception_ptr(NoDataError())).localizedDescription(),
              "Connection to parlex error: The operation couldn\u2019t be completed. (XPCShared.NoDataError error 1.)");
    EXPECT_EQ(XPCParlexError::failedToCreateXPCConnection().errorDescription(), "Failed to create XPC connection.");
    // Exception pointers compare equal only when they refer to the same exception object, so the
    // error must hand back the very pointer it was built with.
    EXPECT_EQ(XPCParlexError::xpcServiceError(inner).underlyingError(), inner);
}

} // namespace
} // namespace xpcshared
