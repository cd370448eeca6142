/*
 * Reads typed values out of one parsed element and throws DecodingError, carrying the coding path,
 * when the element is missing, null, of the wrong type or out of range. Each Value holds a
 * bit-cast element, the document state, its parent path node and its own last step. A PathNode is
 * made in the state's deque only when a child is created, so leaves never allocate. Integer and
 * out-of-range reads ask the state for the number's written text, because the tape's double alone
 * cannot settle them. Elements walks an array, handing out Values indexed from zero under one
 * shared parent node.
 */
#include "Platform/Foundation/JsonValue.hpp"

#include "Platform/Foundation/JsonDetail.hpp"
#include "Platform/Foundation/JsonNumberText.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace platform::json {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// The type names and wording of the messages follow the decoder that the peers use, so that a failure reads the
// same whichever side reports it.
constexpr const char* dictionaryType = "Dictionary<String, Any>";
constexpr const char* arrayType = "Array<Any>";

// ARRAY leaves the switch so that every path returns a value; any other value would also be
// described as "an array".
const char* typeDescription(element_type type) noexcept {
    switch (type) {
    case element_type::STRING:
        return "a string";
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE:
        return "number";
    case element_type::BOOL:
        return "bool";
    case element_type::NULL_VALUE:
        return "null";
    case element_type::OBJECT:
        return "a dictionary";
    case element_type::ARRAY:
        break;
    }
    return "an array";
}

// Used only for error messages. A big number shows its text as written; any other number is
// reprinted from the tape, so a double appears in its shortest round-trip form, which may differ
// from its source text.
std::string numberText(detail::DocumentState& state, element value) {
    if (const detail::BigNumber* big = state.bigNumber(value)) {
        return big->text;
    }
    char buffer[64];
    std::to_chars_result result{};
    switch (value.type()) {
    case element_type::INT64:
        result = std::to_chars(buffer, buffer + sizeof buffer, value.get_int64().value_unsafe());
        break;
    case element_type::UINT64:
        result = std::to_chars(buffer, buffer + sizeof buffer, value.get_uint64().value_unsafe());
        break;
    default:
        result = std::to_chars(buffer, buffer + sizeof buffer, value.get_double().value_unsafe());
        break;
    }
    return std::string(buffer, result.ptr);
}

// Example: the key "id" gives CodingKeys(stringValue: "id", intValue: nil) ("id").
std::string keyDescription(std::string_view key) {
    std::string text = "CodingKeys(stringValue: \"";
    text += key;
    text += "\", intValue: nil) (\"";
    text += key;
    text += "\")";
    return text;
}

// The last member named `key`, as a decoder that builds a dictionary of the object would see it.
bool findMember(simdjson::dom::object object, std::string_view key, std::string_view& foundKey, element& found) {
    // The scan does not stop at the first match, so the last duplicate wins. `foundKey` views the
    // parsed document's copy of the key rather than the caller's argument, so a child Value may
    // keep it after the argument is gone.
    bool any = false;
    for (simdjson::dom::key_value_pair member : object) {
        if (member.key == key) {
            foundKey = member.key;
            found = member.value;
            any = true;
        }
    }
    return any;
}

} // namespace

Value::Kind Value::kind() const noexcept {
    switch (detail::loadElement(element_).type()) {
    case element_type::NULL_VALUE:
        return Kind::null;
    case element_type::BOOL:
        return Kind::boolean;
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE:
        return Kind::number;
    case element_type::STRING:
        return Kind::string;
    case element_type::ARRAY:
        return Kind::array;
    case element_type::OBJECT:
        break;
    }
    return Kind::object;
}

bool Value::asBool() const {
    const element value = detail::loadElement(element_);
    if (value.type() != element_type::BOOL) {
        throwWrongType("Bool");
    }
    return value.get_bool().value_unsafe();
}

// A UINT64 entry is refused outright, with no range check of its own.
std::int64_t Value::asInt() const {
    const element value = detail::loadElement(element_);
    switch (value.type()) {
    case element_type::INT64:
        return value.get_int64().value_unsafe();
    case element_type::UINT64:
        throwDoesNotFit("Int");
    case element_type::DOUBLE: {
        // A whole number written with a fraction or an exponent (5.0, 1e2) is still an integer, read exactly from
        // what was written: 1.00000000000000001 is not whole. One whose nearest double is not a whole number within
        // 64 bits is refused without looking further, as is one beyond any double.
        const double number = value.get_double().value_unsafe();
        // The tape's double is checked first: 2^63 itself is excluded while -2^63 is allowed. A
        // big number's placeholder 0.0 would pass this check, so it is refused separately.
        constexpr double limit = 9223372036854775808.0; // 2^63
        if (!(number >= -limit && number < limit && std::trunc(number) == number) ||
            state_->bigNumber(value) != nullptr) {
            throwDoesNotFit("Int");
        }
        // If the text cannot be found, the view is empty, `parse` fails and the value is refused.
        // With text, "5.0" gives 5 and "1e2" gives 100.
        const std::optional<detail::NumberText> text = detail::NumberText::parse(state_->numberText(value));
        const std::optional<std::int64_t> exact = text ? text->exactInteger() : std::nullopt;
        if (!exact) {
            throwDoesNotFit("Int");
        }
        return *exact;
    }
    default:
        throwWrongType("Int");
    }
}

double Value::asDouble() const {
    return numberAsDouble("Double");
}

// `type` serves only the messages, which lets asDouble and asFloat share this path. An int64 above
// 2^53 is rounded to the nearest double.
double Value::numberAsDouble(const char* type) const {
    const element value = detail::loadElement(element_);
    switch (value.type()) {
    case element_type::INT64:
        return static_cast<double>(value.get_int64().value_unsafe());
    case element_type::UINT64:
        return static_cast<double>(value.get_uint64().value_unsafe());
    case element_type::DOUBLE:
        // Example: "123456789012345678901234" becomes about 1.2345678901234568e23, while "1e400"
        // has no finite double and is refused.
        if (const detail::BigNumber* big = state_->bigNumber(value)) {
            // An integer beyond 64 bits is still a finite double; a value beyond a double's range fits nothing.
            const std::optional<detail::NumberText> text = detail::NumberText::parse(big->text);
            const std::optional<double> number = text ? text->toDouble() : std::nullopt;
            if (!number) {
                throwDoesNotFit(type);
            }
            return *number;
        }
        return value.get_double().value_unsafe();
    default:
        throwWrongType(type);
    }
}

float Value::asFloat() const {
    const double number = numberAsDouble("Float");
    // From 2^128 - 2^103 up, a number no longer rounds to the largest Float but to infinity.
    constexpr double firstOverflowing = 0x1.ffffffp127;
    // The negated comparison also refuses a NaN. For example 3.4028235e38, Float's largest value,
    // passes this check.
    if (!(std::fabs(number) < firstOverflowing)) {
        throwDoesNotFit("Float");
    }
    return static_cast<float>(number);
}

std::string Value::asString() const {
    return std::string(asStringView());
}

// The view points into the parser's storage, so it stays valid only while the Document that owns
// that state lives.
std::string_view Value::asStringView() const {
    const element value = detail::loadElement(element_);
    if (value.type() != element_type::STRING) {
        throwWrongType("String");
    }
    return value.get_string().value_unsafe();
}

// The first item that is not a string throws with a path that ends at that item's index.
std::vector<std::string> Value::asStringArray() const {
    requireArray();
    const simdjson::dom::array array = detail::loadElement(element_).get_array().value_unsafe();
    std::vector<std::string> texts;
    texts.reserve(array.size());
    std::size_t index = 0;
    for (element item : array) {
        if (item.type() != element_type::STRING) {
            elementAt(detail::store(item), index).throwWrongType("String");
        }
        texts.emplace_back(item.get_string().value_unsafe());
        ++index;
    }
    return texts;
}

// The error's path stops at this object, and the missing key appears as the error's own key.
Value Value::operator[](std::string_view key) const {
    requireObject();
    std::string_view foundKey;
    element found;
    if (!findMember(detail::loadElement(element_).get_object().value_unsafe(), key, foundKey, found)) {
        throw DecodingError::keyNotFound(CodingKey::key(std::string(key)), codingPath(),
                                         "No value associated with key " + keyDescription(key) + ".");
    }
    return member(detail::store(found), foundKey);
}

// An explicit null reads as absent here, while `contains` below counts it as present.
std::optional<Value> Value::ifPresent(std::string_view key) const {
    requireObject();
    std::string_view foundKey;
    element found;
    if (!findMember(detail::loadElement(element_).get_object().value_unsafe(), key, foundKey, found) ||
        found.type() == element_type::NULL_VALUE) {
        return std::nullopt;
    }
    return member(detail::store(found), foundKey);
}

bool Value::contains(std::string_view key) const {
    requireObject();
    std::string_view foundKey;
    element found;
    return findMember(detail::loadElement(element_).get_object().value_unsafe(), key, foundKey, found);
}

// Counts how many of `caseNames` the object has. Example: for {"b": {...}} with names {"a", "b"}
// the result is Case{1, payload of "b"}; with both keys present, or neither, it throws. A name
// listed twice would be counted twice.
Value::Case Value::singleCase(std::initializer_list<std::string_view> caseNames, std::string_view typeName) const {
    requireObject();
    const simdjson::dom::object object = detail::loadElement(element_).get_object().value_unsafe();
    std::size_t count = 0;
    std::size_t caseIndex = 0;
    std::string_view caseKey;
    element payload;
    std::size_t position = 0;
    for (std::string_view name : caseNames) {
        std::string_view foundKey;
        element found;
        if (findMember(object, name, foundKey, found)) {
            ++count;
            caseIndex = position;
            caseKey = foundKey;
            payload = found;
        }
        ++position;
    }
    if (count != 1) {
        throw DecodingError::typeMismatch(std::string(typeName), codingPath(),
                                          "Invalid number of keys found, expected one.");
    }
    return Case{caseIndex, member(detail::store(payload), caseKey)};
}

// `node()` is taken once, so every element Value shares this array's PathNode as its parent. The
// size becomes the end iterator's index.
Value::Elements Value::elements() const {
    requireArray();
    return Elements(element_, state_, node(), detail::loadElement(element_).get_array().value_unsafe().size());
}

// The walk takes linear time up to `index`. An index past the end throws with that index appended
// to the path.
Value Value::at(std::size_t index) const {
    requireArray();
    const simdjson::dom::array array = detail::loadElement(element_).get_array().value_unsafe();
    std::size_t position = 0;
    for (element item : array) {
        if (position == index) {
            return elementAt(detail::store(item), index);
        }
        ++position;
    }
    CodingPath path = codingPath();
    path.push_back(CodingKey::index(static_cast<std::int64_t>(index)));
    throw DecodingError::valueNotFound("Any", std::move(path), "Unkeyed container is at end.");
}

// The path is built leaf first, with this Value's own step and then its ancestors, and is reversed
// so it reads from the root. The root itself adds no step.
CodingPath Value::codingPath() const {
    CodingPath path;
    auto add = [&path](bool isIndex, std::string_view key, std::size_t index) {
        path.push_back(isIndex ? CodingKey::index(static_cast<std::int64_t>(index)) : CodingKey::key(std::string(key)));
    };
    if (step_ != Step::root) {
        add(step_ == Step::index, key_, index_);
    }
    for (const detail::PathNode* step = parent_; step != nullptr; step = step->parent) {
        add(step->isIndex, step->key, step->index);
    }
    std::reverse(path.begin(), path.end());
    return path;
}

void Value::throwDataCorrupted(std::string debugDescription) const {
    throw DecodingError::dataCorrupted(codingPath(), std::move(debugDescription));
}

void Value::throwTypeMismatch(std::string type, std::string debugDescription) const {
    throw DecodingError::typeMismatch(std::move(type), codingPath(), std::move(debugDescription));
}

// `node_` caches the node, so all children of one Value share it. A deque's `push_back` never
// moves earlier nodes, which keeps every child's `parent_` pointer valid. Children of the root get
// no parent node.
const detail::PathNode* Value::node() const {
    if (step_ == Step::root) {
        return nullptr;
    }
    if (node_ == nullptr) {
        state_->nodes.push_back(detail::PathNode{parent_, key_, index_, step_ == Step::index});
        node_ = &state_->nodes.back();
    }
    return node_;
}

Value Value::member(detail::ElementStorage element, std::string_view key) const {
    return Value(element, state_, node(), key, 0, Step::key);
}

Value Value::elementAt(detail::ElementStorage element, std::size_t index) const {
    return Value(element, state_, node(), {}, index, Step::index);
}

// Null is reported as a missing value and any other kind as a type mismatch, matching the peers'
// decoder.
void Value::requireObject() const {
    if (detail::loadElement(element_).type() == element_type::OBJECT) {
        return;
    }
    if (isNull()) {
        throw DecodingError::valueNotFound(dictionaryType, codingPath(),
                                           "Cannot get keyed decoding container -- found null value instead");
    }
    throwWrongType(dictionaryType);
}

void Value::requireArray() const {
    if (detail::loadElement(element_).type() == element_type::ARRAY) {
        return;
    }
    if (isNull()) {
        throw DecodingError::valueNotFound(arrayType, codingPath(),
                                           "Cannot get unkeyed decoding container -- found null value instead");
    }
    throwWrongType(arrayType);
}

// Example: asking an element holding "x" for an Int gives "Expected to decode Int but found a
// string instead."
void Value::throwWrongType(const char* type) const {
    const element_type found = detail::loadElement(element_).type();
    if (found == element_type::NULL_VALUE) {
        throw DecodingError::valueNotFound(type, codingPath(),
                                           std::string("Expected ") + type + " value but found null instead.");
    }
    throw DecodingError::typeMismatch(type, codingPath(),
                                      std::string("Expected to decode ") + type + " but found " +
                                          typeDescription(found) + " instead.");
}

// Example message: "Parsed JSON number <1.5> does not fit in Int."
void Value::throwDoesNotFit(const char* type) const {
    throw DecodingError::dataCorrupted(codingPath(), "Parsed JSON number <" +
                                                         numberText(*state_, detail::loadElement(element_)) +
                                                         "> does not fit in " + type + ".");
}

// The Value takes the iterator's count as its index and the array's node as its parent.
Value Value::Elements::Iterator::operator*() const {
    return Value(detail::store(*detail::loadIterator(position_)), state_, parent_, {}, index_, Step::index);
}

Value::Elements::Iterator& Value::Elements::Iterator::operator++() {
    auto position = detail::loadIterator(position_);
    ++position;
    position_ = detail::store(position);
    ++index_;
    return *this;
}

// Only positions are compared; two iterators over the same array that are equal also have equal
// indices.
bool Value::Elements::Iterator::operator==(const Iterator& other) const noexcept {
    return !(detail::loadIterator(position_) != detail::loadIterator(other.position_));
}

Value::Elements::Iterator Value::Elements::begin() const {
    const auto array = detail::loadElement(array_).get_array().value_unsafe();
    return Iterator(detail::store(array.begin()), state_, node_, 0);
}

// The end iterator carries the size as its index, matching the count a walk from `begin` reaches.
Value::Elements::Iterator Value::Elements::end() const {
    const auto array = detail::loadElement(array_).get_array().value_unsafe();
    return Iterator(detail::store(array.end()), state_, node_, size_);
}

} // namespace platform::json
