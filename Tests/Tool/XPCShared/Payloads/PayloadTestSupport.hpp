#pragma once
// What the payload tests share: reading a record from JSON text and catching the decoder's error.
#include "Platform/Foundation/Json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace payloadtest {

// The decoder's error for `json`, or nothing (and a test failure) when it reads.
template <class T> std::optional<platform::DecodingError> decodingErrorOf(std::string_view json) {
    try {
        platform::json::decode<T>(json);
    } catch (const platform::DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "read without error: " << json;
    return std::nullopt;
}

// A decoding failure expected of one input: its kind and where it happened.
struct FailureCase {
    std::string json;
    platform::DecodingError::Kind kind;
    std::string codingPath;
};

template <class T> void expectFailures(const std::vector<FailureCase>& cases) {
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.json);
        const auto error = decodingErrorOf<T>(c.json);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(platform::toString(error->kind()), std::string(platform::toString(c.kind)));
        EXPECT_EQ(platform::codingPathDescription(error->codingPath()), c.codingPath);
    }
}

} // namespace payloadtest
