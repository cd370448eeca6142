#pragma once
#include "Platform/Foundation/CodingKey.hpp"
#include "Platform/Foundation/DecodingError.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::json {

namespace detail {
struct PathNode;
struct DocumentState;
using ElementStorage = std::array<std::byte, 16>;
} // namespace detail

// A read-only view of one value inside a parsed JSON document, with the reading rules that records rely on:
// objects are read by key name and other keys are ignored, an optional field is absent when it is missing or null,
// an integer accepts any whole number within 64 bits (also written as 5.0), and every failure throws a
// DecodingError that names the value's coding path.
//
// A Value borrows from the Document it came from and is valid only while that Document lives; string views it hands
// out point into the same Document. A Document and its values belong to one thread at a time (reading a child
// records its path in the Document). Records read themselves with `static T decode(const json::Value&)`.
class Value {
public:
    enum class Kind { null, boolean, number, string, array, object };
    class Elements;
    struct Case;

    Kind kind() const noexcept;
    bool isNull() const noexcept { return kind() == Kind::null; }

    // Scalars. Null fails with valueNotFound, another JSON type with typeMismatch, a number that the type cannot
    // hold with dataCorrupted.
    bool asBool() const;
    std::int64_t asInt() const;
    double asDouble() const;
    float asFloat() const;
    std::string asString() const;
    std::string_view asStringView() const;
    // A JSON array of strings, the lines of a document.
    std::vector<std::string> asStringArray() const;

    // Objects. `operator[]` reads a required key (keyNotFound when missing; a null value is returned as such and
    // fails in the reader that asks it for something). `ifPresent` reads an optional one: absent when missing or
    // null. When a key occurs twice the last one counts.
    Value operator[](std::string_view key) const;
    std::optional<Value> ifPresent(std::string_view key) const;
    bool contains(std::string_view key) const;

    // An enumeration with payloads: the object must hold exactly one of `caseNames` as a key (others are ignored),
    // else typeMismatch of `typeName` with "Invalid number of keys found, expected one.". Gives the position of that
    // name in `caseNames` and the value under it, the object that holds the payloads as "_0", "_1", ….
    Case singleCase(std::initializer_list<std::string_view> caseNames, std::string_view typeName) const;

    // Arrays: the elements in order, or the one at `index` (valueNotFound "Unkeyed container is at end." past the
    // end, as when a fixed number of elements is read in turn).
    Elements elements() const;
    Value at(std::size_t index) const;

    // Where this value sits in its document.
    CodingPath codingPath() const;

    // For records whose own rules reject a value that JSON accepts (a range written backwards, …).
    [[noreturn]] void throwDataCorrupted(std::string debugDescription) const;
    [[noreturn]] void throwTypeMismatch(std::string type, std::string debugDescription) const;

private:
    friend class Document;
    enum class Step : std::uint8_t { root, key, index };

    Value(detail::ElementStorage element, detail::DocumentState* state, const detail::PathNode* parent,
          std::string_view key, std::size_t index, Step step) noexcept
        : element_(element), state_(state), parent_(parent), key_(key), index_(index), step_(step) {}

    const detail::PathNode* node() const;
    Value member(detail::ElementStorage element, std::string_view key) const;
    Value elementAt(detail::ElementStorage element, std::size_t index) const;
    void requireObject() const;
    void requireArray() const;
    [[noreturn]] void throwWrongType(const char* type) const;
    [[noreturn]] void throwDoesNotFit(const char* type) const;
    // Any number as a double; `type` names the reader in its failures.
    double numberAsDouble(const char* type) const;

    detail::ElementStorage element_;
    detail::DocumentState* state_;
    const detail::PathNode* parent_;
    std::string_view key_;
    std::size_t index_;
    Step step_;
    mutable const detail::PathNode* node_ = nullptr;
};

struct Value::Case {
    std::size_t index;
    Value payload;
};

// The elements of a JSON array, for a range-for loop. It holds what it needs itself, so it may outlive the Value
// it came from (as the temporary in `for (auto e : v["lines"].elements())` does), but not the Document.
class Value::Elements {
public:
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Value;
        using difference_type = std::ptrdiff_t;

        Value operator*() const;
        Iterator& operator++();
        bool operator==(const Iterator& other) const noexcept;

    private:
        friend class Elements;
        Iterator(detail::ElementStorage position, detail::DocumentState* state, const detail::PathNode* parent,
                 std::size_t index) noexcept
            : position_(position), state_(state), parent_(parent), index_(index) {}

        detail::ElementStorage position_;
        detail::DocumentState* state_;
        const detail::PathNode* parent_;
        std::size_t index_;
    };

    Iterator begin() const;
    Iterator end() const;
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

private:
    friend class Value;
    Elements(detail::ElementStorage array, detail::DocumentState* state, const detail::PathNode* node,
             std::size_t size) noexcept
        : array_(array), state_(state), node_(node), size_(size) {}

    detail::ElementStorage array_;
    detail::DocumentState* state_;
    const detail::PathNode* node_;
    std::size_t size_;
};

} // namespace platform::json
