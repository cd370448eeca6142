/*
 * Splits a JSON number's text by the JSON grammar into sign, integer digits, fraction digits and a
 * clamped exponent, and then answers questions about it without going through a double: whether it
 * is exactly a whole int64, whether it lies beyond what the parser takes, and what its nearest
 * finite double is. `parse` must succeed first, because the other methods read only the views it
 * filled, and those views borrow the caller's text. `numberLength` only cuts a token out of longer
 * input; it is `parse` that judges whether the token is a number.
 */
#include "Platform/Foundation/JsonNumberText.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace platform::json::detail {

namespace {

// The exponent is clamped here, so `exponent * 10 + 9` stays near 1.1e13 and adding digit counts
// to it later cannot overflow int64.
constexpr std::int64_t exponentLimit = std::int64_t{1} << 40;

bool isDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

std::string_view digitsAt(std::string_view text, std::size_t& at) noexcept {
    const std::size_t start = at;
    while (at < text.size() && isDigit(text[at])) {
        ++at;
    }
    return text.substr(start, at - start);
}

} // namespace

std::optional<NumberText> NumberText::parse(std::string_view text) noexcept {
    NumberText number;
    number.text = text;
    std::size_t at = 0;
    if (at < text.size() && text[at] == '-') {
        number.negative = true;
        ++at;
    }
    number.integerDigits = digitsAt(text, at);
    // "0" and "-0" pass, but "01", "-" and ".5" are refused, as JSON requires.
    if (number.integerDigits.empty() || (number.integerDigits.size() > 1 && number.integerDigits[0] == '0')) {
        return std::nullopt;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        number.fractionDigits = digitsAt(text, at);
        if (number.fractionDigits.empty()) {
            return std::nullopt;
        }
        number.hasFractionOrExponent = true;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        bool negativeExponent = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            negativeExponent = text[at] == '-';
            ++at;
        }
        const std::string_view digits = digitsAt(text, at);
        if (digits.empty()) {
            return std::nullopt;
        }
        for (const char digit : digits) {
            // Clamping on every digit keeps a huge exponent such as "1e99999999999999999" at 2^40
            // instead of wrapping around.
            number.exponent = std::min(number.exponent * 10 + (digit - '0'), exponentLimit);
        }
        if (negativeExponent) {
            number.exponent = -number.exponent;
        }
        number.hasFractionOrExponent = true;
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    return number;
}

// Example "1.50e1": the digits are "150" and the trailing zero is dropped, so last = 2 and scale =
// 1 - 2 + 1 = 0, which gives 15. For "1.5", scale = 0 - 1 + 0 = -1, so it is refused as not whole.
std::optional<std::int64_t> NumberText::exactInteger() const noexcept {
    const std::size_t total = integerDigits.size() + fractionDigits.size();
    auto digit = [this](std::size_t index) {
        return index < integerDigits.size() ? integerDigits[index] : fractionDigits[index - integerDigits.size()];
    };
    std::size_t first = 0;
    while (first < total && digit(first) == '0') {
        ++first;
    }
    if (first == total) {
        return 0;
    }
    std::size_t last = total;
    // This cannot run past the start, since the check above proved there is a digit that is not
    // zero.
    while (digit(last - 1) == '0') {
        --last;
    }
    // The value is digits [first, last) times 10^scale, the last of those digits not zero.
    const std::int64_t scale =
        exponent - static_cast<std::int64_t>(fractionDigits.size()) + static_cast<std::int64_t>(total - last);
    // A negative scale leaves a nonzero digit after the point. Keeping the total at 19 digits
    // bounds the value below 10^19, which is less than 2^64, so the loops below never overflow.
    if (scale < 0 || static_cast<std::int64_t>(last - first) + scale > 19) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0; // at most 19 digits: below 2^64
    for (std::size_t index = first; index < last; ++index) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(digit(index) - '0');
    }
    for (std::int64_t step = 0; step < scale; ++step) {
        magnitude *= 10;
    }
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // A negative number may reach 2^63, because -2^63 is int64's minimum; its magnitude cannot be
    // negated as an int64, hence the special case below.
    if (magnitude > largest + (negative ? 1 : 0)) {
        return std::nullopt;
    }
    if (negative) {
        return magnitude == largest + 1 ? std::numeric_limits<std::int64_t>::min()
                                        : -static_cast<std::int64_t>(magnitude);
    }
    return static_cast<std::int64_t>(magnitude);
}

bool NumberText::exceedsParser() const noexcept {
    if (!hasFractionOrExponent) {
        // The parser holds integers down to -2^63 and up to the uint64 maximum. Comparing
        // equal-length digit strings as text orders them numerically because `parse` refused
        // leading zeros.
        const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
        return integerDigits.size() > limit.size() || (integerDigits.size() == limit.size() && integerDigits > limit);
    }
    // The largest double is below 10^309; only at the power of ten of its own leading digit does it take a closer
    // look.
    const std::optional<std::int64_t> order = leadingOrder();
    // An order above 308 always overflows, and one below 308 never does. Zero (no order) fits.
    // Only order 308, such as 1.7e308 against 1.8e308, needs the actual conversion.
    if (!order || *order != 308) {
        return order && *order > 308;
    }
    return !toDouble().has_value();
}

std::optional<double> NumberText::toDouble() const noexcept {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // `from_chars` reports both overflow and underflow this way. A leading order of zero or more
    // means the magnitude is at least 1, so this is overflow; otherwise it is underflow and gives
    // a signed zero.
    if (result.ec == std::errc::result_out_of_range) {
        // Out of range either way: a value too small for a double is zero, as the parser reads it.
        const std::optional<std::int64_t> order = leadingOrder();
        if (order && *order >= 0) {
            return std::nullopt;
        }
        return negative ? -0.0 : 0.0;
    }
    if (result.ec != std::errc() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Example "0.0045": the first nonzero digit is at index 3, so 0 + 1 - 1 - 3 = -3, that is 4.5e-3.
// For "123e2" it is 2 + 3 - 1 - 0 = 4.
std::optional<std::int64_t> NumberText::leadingOrder() const noexcept {
    const std::size_t total = integerDigits.size() + fractionDigits.size();
    for (std::size_t index = 0; index < total; ++index) {
        const char digit =
            index < integerDigits.size() ? integerDigits[index] : fractionDigits[index - integerDigits.size()];
        if (digit != '0') {
            return exponent + static_cast<std::int64_t>(integerDigits.size()) - 1 - static_cast<std::int64_t>(index);
        }
    }
    return std::nullopt;
}

// Example: "12e+3," gives 5. Signs are accepted anywhere in the run, so "1-2" counts as 3 and is
// left for `parse` to refuse.
std::size_t numberLength(std::string_view text) noexcept {
    std::size_t length = 0;
    while (length < text.size()) {
        const char c = text[length];
        if (!(isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) {
            break;
        }
        ++length;
    }
    return length;
}

} // namespace platform::json::detail
