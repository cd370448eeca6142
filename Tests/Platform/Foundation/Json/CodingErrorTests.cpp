/*
 * Checks that DecodingError values report the Cocoa error domain, numeric codes and localized
 * messages of Foundation's coder errors, and how a coding path is rendered as text.
 */
#include "Platform/Foundation/DecodingError.hpp"
#include "Platform/Foundation/EncodingError.hpp"

#include <gtest/gtest.h>

namespace {

using platform::CodingKey;
using platform::DecodingError;

TEST(CodingErrors, DecodingErrorsReadAsFoundationsCoderErrors) {
    const std::string missing = "The data couldn\u2019t be read because it is missing.";
    const std::string corrupt = "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
    // `description` is a reference to the two local strings, which outlive the array.
    struct Case {
        DecodingError error;
        std::int64_t code;
        const std::string& description;
    };
    // The kinds for a missing key or null share one code and the "missing" message; type mismatch
    // and corrupt data share the other code and the "correct format" message.
    const Case cases[] = {
        {DecodingError::keyNotFound(CodingKey::key("uti"), {}, "x"), 4865, missing},
        {DecodingError::valueNotFound("Int", {}, "x"), 4865, missing},
        {DecodingError::typeMismatch("Int", {}, "x"), 4864, corrupt},
        {DecodingError::dataCorrupted({}, "The given data was not valid JSON."), 4864, corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::toString(c.error.kind()));
        EXPECT_EQ(c.error.domain(), "NSCocoaErrorDomain");
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(c.error.localizedDescription(), c.description);
        // what() returns the same text as localizedDescription.
        EXPECT_STREQ(c.error.what(), c.description.c_str());
    }
}

TEST(CodingErrors, PathDescription) {
    EXPECT_EQ(platform::codingPathDescription({}), "");
    // Keys are joined with dots and indices are written in brackets, with no dot before a bracket.
    EXPECT_EQ(platform::codingPathDescription({CodingKey::key("modifications"), CodingKey::index(2),
                                               CodingKey::key("inserted"), CodingKey::key("_1"), CodingKey::index(0)}),
              "modifications[2].inserted._1[0]");
    // An index key's string value is "Index " followed by the number.
    EXPECT_EQ(CodingKey::index(3).stringValue, "Index 3");
}

} // namespace
