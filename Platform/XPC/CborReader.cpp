/*
 * Decodes CBOR by reading a head (major type and argument), then letting the caller turn it into
 * an integer, text or bytes, or skip it. take bounds-checks every read against the remaining bytes
 * and advances the one offset, so calls must follow the encoded order. Every rejection throws
 * through malformed.
 */
#include "Platform/XPC/CborReader.hpp"

#include "Platform/XPC/XPCError.hpp"

#include <limits>
#include <string>

namespace platform::xpc {

void CborReader::malformed(const char* why) {
    throw XPCError::malformedMessage(why);
}

const std::uint8_t* CborReader::take(std::uint64_t count) {
    // count is compared as 64 bits before the cast, so an oversized length cannot wrap offset_.
    if (count > remaining()) {
        malformed("truncated");
    }
    const std::uint8_t* start = data_ + offset_;
    offset_ += static_cast<std::size_t>(count);
    return start;
}

CborReader::Head CborReader::head() {
    const std::uint8_t initial = *take(1);
    // For example 0x83 splits into major 4, info 3: an array of three items.
    const std::uint8_t major = initial >> 5;
    const std::uint8_t info = initial & 0x1f;
    if (major == 6) {
        malformed("tags are not used");
    }
    // Only 0xf4 to 0xf6 pass; the argument is then the info itself.
    if (major == 7) {
        if (info < 20 || info > 22) {
            malformed("only false, true and null are used among simple values");
        }
        return {7, info};
    }
    std::uint64_t argument;
    if (info < 24) {
        argument = info;
    } else if (info <= 27) {
        // Info 24 to 27 selects 1, 2, 4 or 8 big-endian bytes: 0x19 0x01 0x00 is major 0 with
        // argument 256.
        const int length = 1 << (info - 24);
        const std::uint8_t* bytes = take(static_cast<std::uint64_t>(length));
        argument = 0;
        for (int index = 0; index < length; ++index) {
            argument = (argument << 8) | bytes[index];
        }
    } else {
        // Info 28 to 31 (reserved values and indefinite length) all end here.
        malformed("indefinite lengths are not used");
    }
    return {major, argument};
}

std::int64_t CborReader::integer(const Head& head) {
    constexpr auto maximum = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Arguments above INT64_MAX are refused for both signs; major 1 with INT64_MAX gives -1 -
    // INT64_MAX, which is INT64_MIN.
    if ((head.major != 0 && head.major != 1) || head.argument > maximum) {
        malformed("not an integer in 64 bits");
    }
    const auto magnitude = static_cast<std::int64_t>(head.argument);
    return head.major == 0 ? magnitude : -1 - magnitude;
}

std::string_view CborReader::text(const Head& head) {
    if (head.major != 3) {
        malformed("not a text");
    }
    // take checks the length before the view is built; the view points into the caller's buffer.
    const auto* start = reinterpret_cast<const char*>(take(head.argument));
    std::string_view result(start, static_cast<std::size_t>(head.argument));
    if (!isValidUTF8(result)) {
        malformed("text is not UTF-8");
    }
    return result;
}

std::span<const std::uint8_t> CborReader::bytes(const Head& head) {
    if (head.major != 2) {
        malformed("not a byte string");
    }
    return {take(head.argument), static_cast<std::size_t>(head.argument)};
}

void CborReader::skip(const Head& head, int depth) {
    switch (head.major) {
    case 2:
    case 3:
        take(head.argument);
        return;
    case 4:
    case 5: {
        if (depth <= 0) {
            malformed("nested too deeply");
        }
        // Every item takes at least one byte, so a huge count runs out of bytes long before it runs out of loop.
        const std::uint64_t items = head.major == 5 ? head.argument * 2 : head.argument;
        if (head.argument > remaining() || items > remaining()) {
            malformed("truncated");
        }
        for (std::uint64_t index = 0; index < items; ++index) {
            // this-> is needed because the parameter hides the member function; each level lowers
            // depth, so at the default 8 an array nested nine deep throws.
            skip(this->head(), depth - 1);
        }
        return;
    }
    // Integers and simple values have no content beyond the head.
    default:
        return;
    }
}

bool isValidUTF8(std::string_view text) noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t index = 0;
    while (index < size) {
        const unsigned char lead = bytes[index];
        if (lead < 0x80) {
            ++index;
            continue;
        }
        std::size_t length;
        // Narrowed bounds reject overlong forms, surrogates and values past U+10FFFF: ED A0 80
        // fails because A0 exceeds 9F.
        unsigned char low = 0x80, high = 0xbf; // bounds of the second byte
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            if (lead == 0xe0) {
                low = 0xa0; // no overlong forms
            } else if (lead == 0xed) {
                high = 0x9f; // no surrogates
            }
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            if (lead == 0xf0) {
                low = 0x90;
            } else if (lead == 0xf4) {
                high = 0x8f; // nothing past U+10FFFF
            }
        } else {
            return false;
        }
        // The length check comes before any trailing byte is read.
        if (size - index < length || bytes[index + 1] < low || bytes[index + 1] > high) {
            return false;
        }
        for (std::size_t next = 2; next < length; ++next) {
            if ((bytes[index + next] & 0xc0) != 0x80) {
                return false;
            }
        }
        index += length;
    }
    return true;
}

} // namespace platform::xpc
