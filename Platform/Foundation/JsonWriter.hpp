#pragma once
#include "Platform/Foundation/CodingKey.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::json {

// Writes compact JSON straight into one string, in the form the peers' encoder produces at its default settings:
// keys in the order they are written, no whitespace, "/" escaped as "\/", the other escapes JSON requires, numbers
// in their shortest form that reads back to the same value. NaN, an infinity or a string that is not valid UTF-8
// throws EncodingError with the coding path of the value; a Writer that threw is left half-written and is dropped.
//
// Records write themselves with `void encode(json::Writer&) const`: an object is beginObject(), then key() and a
// value for each field, then endObject(). Every call returns the writer, so `w.key("line").integer(line)` reads as
// one field. Owned by the code that writes one payload, on one thread.
class Writer {
public:
    Writer() = default;
    // Reserves room for a payload of about this many bytes up front.
    explicit Writer(std::size_t capacityHint);

    Writer& beginObject();
    Writer& endObject();
    Writer& beginArray();
    Writer& endArray();
    Writer& key(std::string_view name);

    Writer& string(std::string_view text);
    Writer& integer(std::int64_t value);
    // Written as Swift writes a Double or a Float: shortest round trip, decimal notation from 0.0001 up to 2^54
    // (2^25 for a Float) without a trailing ".0" (5.0 is written 5), exponential notation outside (1e-05, 1e+300).
    Writer& number(double value);
    Writer& number(float value);
    Writer& boolean(bool value);
    Writer& null();
    // An array of strings, such as the lines of a document.
    Writer& stringArray(const std::vector<std::string>& texts);

    // One case of an enumeration with payloads: `{"caseName":{` … `}}`, the payloads written between them as the
    // keys "_0", "_1", ….
    Writer& beginCase(std::string_view caseName);
    Writer& endCase();

    // What has been written so far.
    std::string_view text() const noexcept;
    // The written JSON; the writer is empty afterwards.
    std::string take();

private:
    struct Frame {
        bool isArray;
        std::size_t count;
        // The current key, as already written into the output, for the coding path of an error.
        std::size_t keyOffset;
        std::size_t keyLength;
    };

    // The string is kept at its full capacity and `length_` tells how much of it is written, so that text goes in
    // through plain pointer writes instead of one append per piece.
    char* room(std::size_t bytes) {
        if (out_.size() - length_ < bytes) {
            grow(bytes);
        }
        return out_.data() + length_;
    }
    void grow(std::size_t bytes);
    void put(char c);
    void put(std::string_view text);
    void beforeValue();
    void appendString(std::string_view text);
    [[noreturn]] void throwInvalid(std::string value, std::string debugDescription) const;
    // The path of the value being written, through the outermost `depth` containers.
    CodingPath codingPath(std::size_t depth) const;

    std::string out_;
    std::size_t length_ = 0;
    std::vector<Frame> frames_;
};

} // namespace platform::json
