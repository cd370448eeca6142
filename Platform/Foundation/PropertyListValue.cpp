/*
 * Stores one value in a std::variant whose alternatives follow Kind's order. Scalars are held
 * inline, while data, arrays and dictionaries are held through shared_ptr to const, so copies
 * share their contents. Each accessor uses get_if and answers null or nullopt for every other
 * kind; number() alone accepts two kinds. Equality compares the kinds first and then the contents,
 * so containers built separately with equal contents compare equal.
 */
#include "Platform/Foundation/PropertyListValue.hpp"

namespace platform {

PropertyListValue::PropertyListValue(std::string value) : value_(std::move(value)) {}
// Without this overload a string literal would convert to bool, because a pointer-to-bool
// conversion beats the user-defined conversion to std::string.
PropertyListValue::PropertyListValue(const char* value) : value_(std::string(value)) {}
PropertyListValue::PropertyListValue(std::int64_t value) : value_(value) {}
PropertyListValue::PropertyListValue(double value) : value_(value) {}
PropertyListValue::PropertyListValue(bool value) : value_(value) {}
PropertyListValue::PropertyListValue(PropertyListDate value) : value_(value) {}
PropertyListValue::PropertyListValue(PropertyListData value)
    : value_(std::make_shared<const PropertyListData>(std::move(value))) {}
PropertyListValue::PropertyListValue(PropertyListArray value)
    : value_(std::make_shared<const PropertyListArray>(std::move(value))) {}
PropertyListValue::PropertyListValue(PropertyListDictionary value)
    : value_(std::make_shared<const PropertyListDictionary>(std::move(value))) {}

// Reordering either the enum or the variant would break kind(), and with it toNode and operator==.
PropertyListValue::Kind PropertyListValue::kind() const {
    // The alternatives of the variant are declared in the order of Kind.
    return static_cast<Kind>(value_.index());
}

const std::string* PropertyListValue::string() const {
    return std::get_if<std::string>(&value_);
}

std::optional<std::int64_t> PropertyListValue::integer() const {
    if (const auto* value = std::get_if<std::int64_t>(&value_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<double> PropertyListValue::number() const {
    // Integers beyond 2^53 may round; 9007199254740993 becomes 9007199254740992.
    if (const auto* value = std::get_if<std::int64_t>(&value_)) {
        return static_cast<double>(*value);
    }
    if (const auto* value = std::get_if<double>(&value_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<bool> PropertyListValue::boolean() const {
    if (const auto* value = std::get_if<bool>(&value_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<PropertyListDate> PropertyListValue::date() const {
    if (const auto* value = std::get_if<PropertyListDate>(&value_)) {
        return *value;
    }
    return std::nullopt;
}

const PropertyListData* PropertyListValue::data() const {
    const auto* value = std::get_if<std::shared_ptr<const PropertyListData>>(&value_);
    return value != nullptr ? value->get() : nullptr;
}

const PropertyListArray* PropertyListValue::array() const {
    const auto* value = std::get_if<std::shared_ptr<const PropertyListArray>>(&value_);
    return value != nullptr ? value->get() : nullptr;
}

const PropertyListDictionary* PropertyListValue::dictionary() const {
    const auto* value = std::get_if<std::shared_ptr<const PropertyListDictionary>>(&value_);
    return value != nullptr ? value->get() : nullptr;
}

bool operator==(const PropertyListValue& a, const PropertyListValue& b) {
    if (a.kind() != b.kind()) {
        return false;
    }
    switch (a.kind()) {
    case PropertyListValue::Kind::data:
        // Compares the shared contents, not the pointers, which may differ for equal values.
        return *a.data() == *b.data();
    case PropertyListValue::Kind::array:
        return *a.array() == *b.array();
    case PropertyListValue::Kind::dictionary:
        return *a.dictionary() == *b.dictionary();
    default:
        // Compares scalars within the same alternative, so a NaN real never equals itself.
        return a.value_ == b.value_;
    }
}

// The std::less<> comparator lets find take the string_view directly, without building a
// std::string.
const PropertyListValue* valueForKey(const PropertyListDictionary& dictionary, std::string_view key) {
    const auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : &found->second;
}

} // namespace platform
