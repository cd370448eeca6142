/*
 * Coding for the empty answer: it writes {} and reads anything as itself.
 */
#include "XPCShared/NoResponse.hpp"

#include "Platform/Foundation/Json.hpp"

namespace xpcshared {

NoResponse NoResponse::decode(const platform::json::Value&) {
    return NoResponse{};
}

void NoResponse::encode(platform::json::Writer& writer) const {
    writer.beginObject().endObject();
}

} // namespace xpcshared
