#pragma once
#include <cstdint>
#include <functional>
#include <optional>

namespace status {

// The extension permission as the extension service observes it and reports it over XPC. A plain value that anyone
// may copy and use on any thread. An integer from outside the process becomes one only through fromRawValue, so a
// value is always one of the four cases. disabled and unavailable are kept apart although nothing here treats them
// differently: which of the two is reported is the extension service's choice, and the raw value must survive.
class ExtensionPermissionStatus {
public:
    enum class Value : std::int64_t { unknown = -1, disabled = 0, unavailable = 1, enabled = 2 };
    static constexpr Value unknown = Value::unknown;
    static constexpr Value disabled = Value::disabled;
    static constexpr Value unavailable = Value::unavailable;
    static constexpr Value enabled = Value::enabled;

    constexpr ExtensionPermissionStatus(Value value) noexcept : value_(value) {}

    // Nothing for an integer outside -1...2.
    static constexpr std::optional<ExtensionPermissionStatus> fromRawValue(std::int64_t rawValue) noexcept {
        if (rawValue < -1 || rawValue > 2) {
            return std::nullopt;
        }
        return ExtensionPermissionStatus(static_cast<Value>(rawValue));
    }

    constexpr std::int64_t rawValue() const noexcept { return static_cast<std::int64_t>(value_); }
    // For switch statements, which then warn about a missing case.
    constexpr Value value() const noexcept { return value_; }

    friend constexpr bool operator==(ExtensionPermissionStatus, ExtensionPermissionStatus) noexcept = default;

private:
    Value value_;
};

} // namespace status

template <> struct std::hash<status::ExtensionPermissionStatus> {
    std::size_t operator()(status::ExtensionPermissionStatus status) const noexcept {
        return std::hash<std::int64_t>{}(status.rawValue());
    }
};
