#pragma once
#include "Platform/XPC/Value.hpp"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::xpc {

// The kind of one argument; `optional` allows it to be absent as well. `label` says what the value means, for people
// reading a description (it never reaches the wire); it refers to text that lives as long as the program.
struct Type {
    constexpr Type(Kind kind) noexcept : kind(kind) {}
    constexpr Type(Kind kind, bool optional, std::string_view label = {}) noexcept
        : kind(kind), optional(optional), label(label) {}
    Kind kind;
    bool optional = false;
    std::string_view label;

    bool accepts(const Value& value) const noexcept { return value.kind() == kind || (optional && value.isAbsent()); }
};

// An argument that may be absent: `nullable(Kind::endpoint)`.
constexpr Type nullable(Kind kind) noexcept {
    return Type(kind, true);
}

// One method: its selector, the arguments before the reply block, and what the reply block takes. Every method of
// this system has a reply block, so every call is answered. `note` tells readers what the kinds cannot (when the
// reply comes, if ever).
struct Method {
    std::string selector;
    std::vector<Type> arguments;
    std::vector<Type> reply;
    std::string note = {};
};

// NSXPCInterface: a protocol described once, as its selectors with the kinds of their arguments and of the values
// their reply block takes. Both sides use the same description: the proxy checks and encodes calls by it, the
// connection decodes and checks incoming calls and replies by it before anything reaches user code. A shared,
// immutable handle: copies are cheap and any thread may use it.
class Interface {
public:
    // Throws XPCError (invalidMessage) for a repeated selector or an argument declared of kind `absent`.
    Interface(std::initializer_list<Method> methods);
    explicit Interface(std::vector<Method> methods);

    // The method of that selector, or null.
    const Method* method(std::string_view selector) const noexcept;
    const std::vector<Method>& methods() const noexcept;

    // True when `values` has exactly the declared kinds.
    static bool matches(const std::vector<Type>& types, const Arguments& values) noexcept;

    friend bool operator==(const Interface& a, const Interface& b) noexcept { return a.impl_ == b.impl_; }

private:
    struct Impl;
    std::shared_ptr<const Impl> impl_;
};

} // namespace platform::xpc
