#pragma once
// The text of a JSON number, for the readers that must not go through a double: an integer field read exactly from
// what was written, and the numbers the parser itself cannot hold. Only .cpp files of the JSON facade include this
// header.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::json::detail {

// One JSON number as written: its sign, its digits before and after the point and its exponent (kept within
// ±2^40, far beyond any value that matters, so that the arithmetic on it cannot overflow). A plain value, borrowing
// the text it was read from.
struct NumberText {
    std::string_view text;
    bool negative = false;
    std::string_view integerDigits;
    std::string_view fractionDigits;
    std::int64_t exponent = 0;
    bool hasFractionOrExponent = false;

    // The whole of `text` as a JSON number, or nothing when it is not one.
    static std::optional<NumberText> parse(std::string_view text) noexcept;

    // The value when it is a whole number within int64 (1.0e1 is 10), else nothing.
    std::optional<std::int64_t> exactInteger() const noexcept;
    // Whether the parser refuses it: an integer written without fraction or exponent beyond 64 bits, or a number
    // whose nearest double is infinite.
    bool exceedsParser() const noexcept;
    // The nearest double, or nothing when that is infinite.
    std::optional<double> toDouble() const noexcept;

private:
    // The power of ten of the first digit that is not zero; nothing for zero.
    std::optional<std::int64_t> leadingOrder() const noexcept;
};

// The length of the number that starts at `text`, up to the first character that cannot belong to one.
std::size_t numberLength(std::string_view text) noexcept;

} // namespace platform::json::detail
