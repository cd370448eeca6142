#pragma once
#include "Platform/Runtime/Error.hpp"
#include "Platform/XPC/Data.hpp"
#include "Platform/XPC/Endpoint.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::xpc {

enum class Kind : std::uint8_t { absent, boolean, integer, text, data, endpoint, error };

// The name of a kind, for messages.
std::string_view kindName(Kind kind) noexcept;

// One argument of a message or of a reply block, of the kinds that cross a connection: absent (nil), bool, int64,
// text, data (NSData), a listener endpoint, or an error (NSError). A value type; any thread may use it.
class Value {
public:
    Value() noexcept = default; // absent
    Value(bool value) : storage_(value) {}
    Value(std::int64_t value) : storage_(value) {}
    Value(int value) : storage_(std::int64_t{value}) {}
    Value(std::string text) : storage_(std::move(text)) {}
    Value(std::string_view text) : storage_(std::string(text)) {}
    Value(const char* text) : storage_(std::string(text)) {}
    Value(Data data) : storage_(std::move(data)) {}
    Value(Endpoint endpoint) : storage_(std::move(endpoint)) {}
    Value(platform::NSErrorValue error) : storage_(std::move(error)) {}

    Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }
    bool isAbsent() const noexcept { return kind() == Kind::absent; }

    // The value of that kind; asking for another kind throws XPCError (invalidMessage). Values handed to an exported
    // object or a reply handler always have the kinds their interface declares.
    bool boolean() const;
    std::int64_t integer() const;
    const std::string& text() const;
    const Data& data() const;
    const Endpoint& endpoint() const;
    const platform::NSErrorValue& error() const;

private:
    std::variant<std::monostate, bool, std::int64_t, std::string, Data, Endpoint, platform::NSErrorValue> storage_;
};

// The arguments of a message, or those a reply block takes, in order.
using Arguments = std::vector<Value>;

} // namespace platform::xpc
