/*
 * Names each Kind and implements Value's typed getters. kind() is the variant's index, so the
 * enumerators of Kind must stay in the same order as the variant's alternatives. Each getter looks
 * for the alternative with get_if, and on a mismatch throws XPCError invalidMessage naming the
 * kind asked for and the kind held.
 */
#include "Platform/XPC/Value.hpp"

#include "Platform/XPC/XPCError.hpp"

namespace platform::xpc {

std::string_view kindName(Kind kind) noexcept {
    switch (kind) {
    case Kind::absent:
        return "absent";
    case Kind::boolean:
        return "bool";
    case Kind::integer:
        return "integer";
    case Kind::text:
        return "text";
    case Kind::data:
        return "data";
    case Kind::endpoint:
        return "endpoint";
    case Kind::error:
        return "error";
    }
    // Reached only for a number outside the enumerators, such as one produced by a cast.
    return "unknown";
}

namespace {

template <typename T> const T& get(const auto& storage, Kind wanted, Kind actual) {
    if (const T* value = std::get_if<T>(&storage)) {
        return *value;
    }
    throw XPCError(XPCError::Code::invalidMessage, "Asked for a value of kind " + std::string(kindName(wanted)) +
                                                       " but it is " + std::string(kindName(actual)));
}

} // namespace

bool Value::boolean() const {
    return get<bool>(storage_, Kind::boolean, kind());
}
std::int64_t Value::integer() const {
    return get<std::int64_t>(storage_, Kind::integer, kind());
}
const std::string& Value::text() const {
    return get<std::string>(storage_, Kind::text, kind());
}
const Data& Value::data() const {
    return get<Data>(storage_, Kind::data, kind());
}
const Endpoint& Value::endpoint() const {
    return get<Endpoint>(storage_, Kind::endpoint, kind());
}
const platform::NSErrorValue& Value::error() const {
    return get<platform::NSErrorValue>(storage_, Kind::error, kind());
}

} // namespace platform::xpc
