#pragma once
#include "Platform/XPC/Interface.hpp"
#include "Platform/XPC/WireType.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace platform::xpc {

// Text given as a template argument: a selector, the meaning of a value, a note.
template <std::size_t N> struct Label {
    constexpr Label(const char (&literal)[N]) noexcept { std::copy_n(literal, N, text); }
    constexpr std::string_view view() const noexcept { return {text, N - 1}; }
    char text[N]{};
};

// A value of wire type T with what it means: `Named<std::string, "command id">`. A bare T means itself.
template <typename T, Label text> struct Named {};

namespace detail {
template <typename P> struct Parameter {
    using Type = P;
    static constexpr std::string_view label{};
};
template <typename T, Label text> struct Parameter<Named<T, text>> {
    using Type = T;
    static constexpr std::string_view label = text.view();
};
template <typename P> Type typeOf() noexcept {
    using Wire = WireType<typename Parameter<P>::Type>;
    return Type(Wire::kind, Wire::optional, Parameter<P>::label);
}
} // namespace detail

// The values of one side of a method, in order: what a call takes, or what its reply block takes.
template <typename... P> struct Values {
    using Tuple = std::tuple<typename detail::Parameter<P>::Type...>;
    static std::vector<Type> types() { return {detail::typeOf<P>()...}; }
};
template <typename... P> using Takes = Values<P...>;
template <typename... P> using Replies = Values<P...>;

// One method of a protocol, written once: its selector, the typed values it takes and those its reply block takes,
// and a note for readers. Both ends are made from it: the proxy's typed call (Proxy::call<M>), the exported object's
// dispatch (TypedProtocol), and the Interface row the connection checks messages against. A type with no state.
template <Label selectorText, typename TakenValues, typename ReplyValues, Label noteText = ""> struct TypedMethod {
    static constexpr std::string_view selector = selectorText.view();
    static constexpr std::string_view note = noteText.view();
    using Arguments = typename TakenValues::Tuple;
    using Reply = typename ReplyValues::Tuple;

    static Method describe() {
        return {std::string(selector), TakenValues::types(), ReplyValues::types(), std::string(note)};
    }
};

} // namespace platform::xpc
