#pragma once
// How the typed requests and their responses are read and written: a record codes itself (`static T decode(const
// json::Value&)`, `void encode(json::Writer&) const`), and a list codes its elements in order as a JSON array. The
// response of a request may be a list (GetExtensionSuggestionServices answers one), which has no members of its
// own, hence this trait rather than calls to members.
#include "Platform/Foundation/Json.hpp"

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace xpcshared {

template <class T>
concept SelfCodingJSON = requires(const T& value, const platform::json::Value& json, platform::json::Writer& writer) {
    { T::decode(json) } -> std::same_as<T>;
    value.encode(writer);
};

// Left undefined for types that cannot be coded, so that JSONCodable is false for them.
template <class T> struct JSONCoding;

template <SelfCodingJSON T> struct JSONCoding<T> {
    static T decode(const platform::json::Value& json) { return T::decode(json); }
    static void encode(platform::json::Writer& writer, const T& value) { value.encode(writer); }
};

template <class T> struct JSONCoding<std::vector<T>> {
    static std::vector<T> decode(const platform::json::Value& json) {
        const auto elements = json.elements();
        std::vector<T> values;
        values.reserve(elements.size());
        for (const platform::json::Value element : elements) {
            values.push_back(JSONCoding<T>::decode(element));
        }
        return values;
    }
    static void encode(platform::json::Writer& writer, const std::vector<T>& values) {
        writer.beginArray();
        for (const T& value : values) {
            JSONCoding<T>::encode(writer, value);
        }
        writer.endArray();
    }
};

template <class T>
concept JSONCodable = requires(const T& value, const platform::json::Value& json, platform::json::Writer& writer) {
    { JSONCoding<T>::decode(json) } -> std::same_as<T>;
    JSONCoding<T>::encode(writer, value);
};

// Reads a T from JSON bytes; throws platform::DecodingError.
template <JSONCodable T> T decodeJSON(std::span<const std::uint8_t> bytes) {
    const platform::json::Document document(bytes);
    return JSONCoding<T>::decode(document.root());
}

// Writes a T as compact JSON; throws platform::EncodingError.
template <JSONCodable T> std::string encodeJSON(const T& value) {
    platform::json::Writer writer;
    JSONCoding<T>::encode(writer, value);
    return writer.take();
}

} // namespace xpcshared
