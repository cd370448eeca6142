#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

class PropertyListValue;
using PropertyListArray = std::vector<PropertyListValue>;
using PropertyListDictionary = std::map<std::string, PropertyListValue, std::less<>>;
using PropertyListData = std::vector<std::uint8_t>;

// A plist date: seconds since 2001-01-01 00:00:00 UTC, the reference date of property lists.
struct PropertyListDate {
    double secondsSinceReferenceDate = 0;
    friend bool operator==(const PropertyListDate&, const PropertyListDate&) = default;
};

// One value of a property list (an Info.plist, a preference file), typed as the file typed it, so a reader can tell
// "the entry is there but is not text" from "the entry is text". Arrays and dictionaries are shared and never change
// once built, so copying a value is cheap and a value may be read from any thread.
class PropertyListValue {
public:
    enum class Kind { string, integer, real, boolean, date, data, array, dictionary };

    PropertyListValue(std::string value);
    PropertyListValue(const char* value);
    PropertyListValue(std::int64_t value);
    PropertyListValue(int value) : PropertyListValue(static_cast<std::int64_t>(value)) {}
    PropertyListValue(double value);
    PropertyListValue(bool value);
    PropertyListValue(PropertyListDate value);
    PropertyListValue(PropertyListData value);
    PropertyListValue(PropertyListArray value);
    PropertyListValue(PropertyListDictionary value);

    Kind kind() const;

    // Each accessor answers only for its own kind: a number is not text, a text is not a number.
    const std::string* string() const;
    std::optional<std::int64_t> integer() const;
    // An integer or a real, as a double.
    std::optional<double> number() const;
    std::optional<bool> boolean() const;
    std::optional<PropertyListDate> date() const;
    const PropertyListData* data() const;
    const PropertyListArray* array() const;
    const PropertyListDictionary* dictionary() const;

    friend bool operator==(const PropertyListValue& a, const PropertyListValue& b);

private:
    std::variant<std::string, std::int64_t, double, bool, PropertyListDate, std::shared_ptr<const PropertyListData>,
                 std::shared_ptr<const PropertyListArray>, std::shared_ptr<const PropertyListDictionary>>
        value_;
};

// The entry of a dictionary under the key, or null.
const PropertyListValue* valueForKey(const PropertyListDictionary& dictionary, std::string_view key);

} // namespace platform
