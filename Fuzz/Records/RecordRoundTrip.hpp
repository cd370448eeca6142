#pragma once
// What the record fuzzers check once a reader has accepted their input. Header-only, shared by the targets under
// Fuzz/Records; each fuzzer runs it on libFuzzer's thread.
#include "Platform/Foundation/DecodingError.hpp"
#include "Platform/Foundation/EncodingError.hpp"
#include "Platform/Foundation/Json.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fuzz::records {

// Stops the run with the reason first, so that the crash report says which property broke.
[[noreturn]] inline void fail(std::string_view property, std::string_view detail) {
    std::fprintf(stderr, "\n*** %.*s: %.*s\n", static_cast<int>(property.size()), property.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

inline std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Reads a T from the bytes with `read`, as the receiving program would. A DecodingError is a clean refusal and ends
// the check; any other exception escapes and libFuzzer reports it. A record that was read must then write (its texts
// came out of valid JSON, so they are valid UTF-8, and its numbers are finite) and read back equal to itself.
//
// The written bytes need only settle after one pass: the reader takes "-0" as the integer 0, so a negative zero that
// was read from "-0.0" is written "-0" and then "0", values that the records count as equal.
template <class T, class Read, class Write>
void checkRoundTrip(std::span<const std::uint8_t> bytes, Read read, Write write) {
    std::optional<T> first;
    try {
        first.emplace(read(bytes));
    } catch (const platform::DecodingError&) {
        return;
    }
    auto writeOrFail = [&write](const T& record) {
        try {
            return std::string(write(record));
        } catch (const platform::EncodingError& error) {
            fail("a record that was read does not write", error.debugDescription());
        }
    };
    auto readBackOrFail = [&read](const T& original, const std::string& written) {
        try {
            T record = read(bytesOf(written));
            if (!(record == original)) {
                fail("the record read back differs from the one written", written);
            }
            return record;
        } catch (const platform::DecodingError& error) {
            fail("what was written does not read back", written + " -- " + error.debugDescription());
        }
    };
    const std::string written = writeOrFail(*first);
    const T second = readBackOrFail(*first, written);
    const std::string rewritten = writeOrFail(second);
    const T third = readBackOrFail(second, rewritten);
    if (writeOrFail(third) != rewritten) {
        fail("writing the record does not settle", written + " -- " + rewritten);
    }
}

// The check of a record that reads and writes itself through the JSON facade.
template <class T> void checkJsonRecord(std::span<const std::uint8_t> json) {
    checkRoundTrip<T>(
        json, [](std::span<const std::uint8_t> bytes) { return platform::json::decode<T>(bytes); },
        [](const T& record) { return platform::json::encode(record); });
}

using Check = void (*)(std::span<const std::uint8_t> json);

// Byte 0 of the input chooses the check, the rest is the JSON it gets.
template <std::size_t count>
void runChosenCheck(const std::uint8_t* data, std::size_t size, const Check (&checks)[count]) {
    if (size < 1) {
        return;
    }
    checks[data[0] % count](std::span<const std::uint8_t>(data + 1, size - 1));
}

} // namespace fuzz::records
