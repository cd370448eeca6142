#pragma once
// What the text fuzzers share: drawing a line or column index as a peer might write one, and failing a checked
// property. Used on the fuzzer's one thread.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace fuzz {

// Mostly near 0...count, so that indices keep landing on the edges of the lines; sometimes anywhere in the signed
// 64-bit range or on one of its ends.
inline std::int64_t fuzzedIndex(FuzzedDataProvider& input, std::size_t count) {
    switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0:
        return std::numeric_limits<std::int64_t>::min();
    case 1:
        return std::numeric_limits<std::int64_t>::max();
    case 2:
        return input.ConsumeIntegral<std::int64_t>();
    case 3:
        return static_cast<std::int64_t>(count) + input.ConsumeIntegralInRange<std::int64_t>(-2, 2);
    default:
        return input.ConsumeIntegralInRange<std::int64_t>(-3, static_cast<std::int64_t>(count) + 3);
    }
}

// Aborts, which libFuzzer reports as a crash with the input that broke the property.
inline void require(bool property) {
    if (!property) {
        std::abort();
    }
}

} // namespace fuzz
