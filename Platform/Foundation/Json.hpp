#pragma once
// The JSON coding facade: records that cross a process boundary read themselves with
// `static T decode(const json::Value&)` and write themselves with `void encode(json::Writer&) const`; these entry
// points turn them into and out of bytes. Reading failures throw DecodingError, writing failures EncodingError.
#include "Platform/Foundation/DecodingError.hpp"
#include "Platform/Foundation/EncodingError.hpp"
#include "Platform/Foundation/JsonDocument.hpp"
#include "Platform/Foundation/JsonValue.hpp"
#include "Platform/Foundation/JsonWriter.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform::json {

template <class T> T decode(std::string_view json) {
    const Document document(json);
    return T::decode(document.root());
}

template <class T> T decode(std::span<const std::uint8_t> bytes) {
    const Document document(bytes);
    return T::decode(document.root());
}

// For what has no decode of its own (a list of records, a bare string): `read` gets the root value. What it
// returns must not borrow from the document, which ends with this call.
template <class Read> auto decodeWith(std::string_view json, Read&& read) {
    const Document document(json);
    return read(document.root());
}

// A record that knows about how long its JSON is (`std::size_t encodedSizeHint() const`) is written into a buffer
// of that size from the start, rather than one that grows and copies itself several times over.
template <class T> std::string encode(const T& value) {
    Writer writer = [&value] {
        if constexpr (requires { value.encodedSizeHint(); }) {
            return Writer(value.encodedSizeHint());
        } else {
            return Writer();
        }
    }();
    value.encode(writer);
    return writer.take();
}

template <class Write> std::string encodeWith(Write&& write) {
    Writer writer;
    write(writer);
    return writer.take();
}

} // namespace platform::json
