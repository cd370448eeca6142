#pragma once
#include "Platform/Runtime/Error.hpp"
#include "Platform/XPC/Data.hpp"
#include "Platform/XPC/Endpoint.hpp"
#include "Platform/XPC/Value.hpp"
#include "Platform/XPC/XPCError.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace platform::xpc {

// How a C++ type crosses a connection: the kind of Value it travels as, whether it may be absent, and the two
// conversions. Defined for the kinds Value holds and for std::optional of them; a type without a definition cannot
// appear in a typed method, which the compiler reports. Stateless.
template <typename T> struct WireType;

namespace detail {
template <typename T, Kind valueKind> struct PlainWireType {
    static constexpr Kind kind = valueKind;
    static constexpr bool optional = false;
    static Value encode(T value) { return Value(std::move(value)); }
};
} // namespace detail

template <> struct WireType<bool> : detail::PlainWireType<bool, Kind::boolean> {
    static bool decode(const Value& value) { return value.boolean(); }
};
template <> struct WireType<std::int64_t> : detail::PlainWireType<std::int64_t, Kind::integer> {
    static std::int64_t decode(const Value& value) { return value.integer(); }
};
template <> struct WireType<std::string> : detail::PlainWireType<std::string, Kind::text> {
    static std::string decode(const Value& value) { return value.text(); }
};
template <> struct WireType<Data> : detail::PlainWireType<Data, Kind::data> {
    static Data decode(const Value& value) { return value.data(); }
};
template <> struct WireType<Endpoint> : detail::PlainWireType<Endpoint, Kind::endpoint> {
    static Endpoint decode(const Value& value) { return value.endpoint(); }
};
template <> struct WireType<platform::NSErrorValue> : detail::PlainWireType<platform::NSErrorValue, Kind::error> {
    static platform::NSErrorValue decode(const Value& value) { return value.error(); }
};

// Null on the wire when empty.
template <typename T> struct WireType<std::optional<T>> {
    static constexpr Kind kind = WireType<T>::kind;
    static constexpr bool optional = true;
    static_assert(!WireType<T>::optional, "an optional of an optional is one absent value on the wire");
    static Value encode(std::optional<T> value) { return value ? WireType<T>::encode(std::move(*value)) : Value(); }
    static std::optional<T> decode(const Value& value) {
        return value.isAbsent() ? std::nullopt : std::optional<T>(WireType<T>::decode(value));
    }
};

template <typename T>
concept WireValue = requires(const Value& value, T typed) {
    { WireType<T>::kind } -> std::convertible_to<Kind>;
    { WireType<T>::encode(std::move(typed)) } -> std::same_as<Value>;
    { WireType<T>::decode(value) } -> std::same_as<T>;
};

// A tuple of wire types as the values of a message, and back.
template <typename Tuple> struct WireTuple;

template <WireValue... T> struct WireTuple<std::tuple<T...>> {
    // The values in order.
    static Arguments encode(std::tuple<T...> values) {
        return std::apply([](T&... each) { return Arguments{WireType<T>::encode(std::move(each))...}; }, values);
    }

    // The typed values of `values`, which must hold exactly the tuple's kinds. Otherwise throws XPCError
    // (invalidMessage), as asking a Value for another kind does.
    static std::tuple<T...> decode(const Arguments& values) {
        if (values.size() != sizeof...(T)) {
            throw XPCError(XPCError::Code::invalidMessage, "Expected " + std::to_string(sizeof...(T)) +
                                                               " values but there are " +
                                                               std::to_string(values.size()));
        }
        return decodeEach(values, std::index_sequence_for<T...>());
    }

private:
    template <std::size_t... index>
    static std::tuple<T...> decodeEach(const Arguments& values, std::index_sequence<index...>) {
        return std::tuple<T...>(WireType<T>::decode(values[index])...);
    }
};

} // namespace platform::xpc
