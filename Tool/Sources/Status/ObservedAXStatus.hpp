#pragma once
#include <cstdint>
#include <functional>
#include <optional>

namespace status {

// The accessibility permission as the extension service observes it and reports it over XPC. A plain value that
// anyone may copy and use on any thread. An integer from outside the process becomes one only through
// fromRawValue, so a value is always one of the three cases: the status summary relies on telling exactly these
// apart, which is why the class hides its constructor from raw integers instead of being a bare enum.
class ObservedAXStatus {
public:
    enum class Value : std::int64_t { unknown = -1, notTrusted = 0, trusted = 1 };
    static constexpr Value unknown = Value::unknown;
    static constexpr Value notTrusted = Value::notTrusted;
    static constexpr Value trusted = Value::trusted;

    constexpr ObservedAXStatus(Value value) noexcept : value_(value) {}

    // Nothing for an integer outside -1...1.
    static constexpr std::optional<ObservedAXStatus> fromRawValue(std::int64_t rawValue) noexcept {
        if (rawValue < -1 || rawValue > 1) {
            return std::nullopt;
        }
        return ObservedAXStatus(static_cast<Value>(rawValue));
    }

    constexpr std::int64_t rawValue() const noexcept { return static_cast<std::int64_t>(value_); }
    // For switch statements, which then warn about a missing case.
    constexpr Value value() const noexcept { return value_; }

    friend constexpr bool operator==(ObservedAXStatus, ObservedAXStatus) noexcept = default;

private:
    Value value_;
};

} // namespace status

template <> struct std::hash<status::ObservedAXStatus> {
    std::size_t operator()(status::ObservedAXStatus status) const noexcept {
        return std::hash<std::int64_t>{}(status.rawValue());
    }
};
