#include "Platform/Foundation/JsonWriter.hpp"

#include "Platform/Foundation/EncodingError.hpp"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

namespace platform::json {

namespace {

constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highBits = 0x8080808080808080ULL;

constexpr std::uint64_t hasZeroByte(std::uint64_t word) noexcept {
    return (word - ones) & ~word & highBits;
}

static_assert(std::endian::native == std::endian::little, "the byte scan takes the first byte as the lowest");

// Marks (high bit) the bytes of eight that need an escape: a control character, '"', '\\' or '/'. Bytes from 0x80 up
// are never marked (the subtraction borrows only out of bytes below 0x20), which is right since UTF-8 is checked
// apart. Borrows can mark a byte above a marked one by mistake, but never below, so the lowest mark is exact.
constexpr std::uint64_t escapeMarks(std::uint64_t word) noexcept {
    const std::uint64_t control = (word - ones * 0x20) & ~word & highBits;
    return control | hasZeroByte(word ^ (ones * '"')) | hasZeroByte(word ^ (ones * '\\')) |
           hasZeroByte(word ^ (ones * '/'));
}

// The letter of the two-byte escape of each byte that has one; 0 for the bytes that need "\u00XX" or no escape.
constexpr std::array<char, 256> makeShortEscapes() {
    std::array<char, 256> letters{};
    letters['"'] = '"';
    letters['\\'] = '\\';
    letters['/'] = '/';
    letters['\b'] = 'b';
    letters['\f'] = 'f';
    letters['\n'] = 'n';
    letters['\r'] = 'r';
    letters['\t'] = 't';
    return letters;
}

constexpr std::array<char, 256> shortEscapes = makeShortEscapes();

// Writes the escape of one byte that needs one; returns the position after it. At most six bytes. A table rather
// than a switch: escapes come at random places in source text and a branch per kind would mostly mispredict.
char* writeEscape(char* out, unsigned char c) noexcept {
    out[0] = '\\';
    if (const char letter = shortEscapes[c]; letter != 0) {
        out[1] = letter;
        return out + 2;
    }
    constexpr const char* hex = "0123456789abcdef";
    const char escape[5] = {'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
    std::memcpy(out + 1, escape, sizeof escape);
    return out + 6;
}

// The largest magnitude that Swift still prints in decimal notation: 2^54 for a Double, 2^25 for a Float.
template <class Floating> constexpr Floating largestDecimal() noexcept {
    if constexpr (sizeof(Floating) == sizeof(float)) {
        return 33554432.0f;
    } else {
        return 18014398509481984.0;
    }
}

// Formats into `buffer` (at least 64 bytes); returns the end of the text.
template <class Floating> char* formatFloating(char* buffer, Floating value) {
    if (value == 0) {
        const std::string_view zero = std::signbit(value) ? "-0" : "0";
        std::memcpy(buffer, zero.data(), zero.size());
        return buffer + zero.size();
    }
    const auto scientific = std::to_chars(buffer, buffer + 64, value, std::chars_format::scientific);
    const char* exponent = static_cast<const char*>(std::memchr(buffer, 'e', scientific.ptr - buffer));
    int power = 0;
    std::from_chars(exponent + (exponent[1] == '+' ? 2 : 1), scientific.ptr, power);
    if (power < -4 || std::fabs(value) > largestDecimal<Floating>()) {
        return scientific.ptr;
    }
    return std::to_chars(buffer, buffer + 64, value, std::chars_format::fixed).ptr;
}

template <class Floating> std::string nonConformingName(Floating value, const char* type) {
    if (std::isnan(value)) {
        return std::string(type) + ".nan";
    }
    return std::string(value < 0 ? "-" : "") + type + ".infinity";
}

} // namespace

Writer::Writer(std::size_t capacityHint) {
    out_.resize(capacityHint);
}

std::string_view Writer::text() const noexcept {
    return std::string_view(out_.data(), length_);
}

std::string Writer::take() {
    assert(frames_.empty());
    out_.resize(length_);
    length_ = 0;
    return std::move(out_);
}

void Writer::grow(std::size_t bytes) {
    // The string grows geometrically; its whole capacity then serves as room.
    out_.resize(std::max(length_ + bytes, out_.size() + out_.size() / 2));
    out_.resize(out_.capacity());
}

void Writer::put(char c) {
    *room(1) = c;
    ++length_;
}

void Writer::put(std::string_view text) {
    std::memcpy(room(text.size()), text.data(), text.size());
    length_ += text.size();
}

Writer& Writer::beginObject() {
    beforeValue();
    put('{');
    frames_.push_back(Frame{false, 0, 0, 0});
    return *this;
}

Writer& Writer::endObject() {
    assert(!frames_.empty() && !frames_.back().isArray);
    frames_.pop_back();
    put('}');
    return *this;
}

Writer& Writer::beginArray() {
    beforeValue();
    put('[');
    frames_.push_back(Frame{true, 0, 0, 0});
    return *this;
}

Writer& Writer::endArray() {
    assert(!frames_.empty() && frames_.back().isArray);
    frames_.pop_back();
    put(']');
    return *this;
}

Writer& Writer::key(std::string_view name) {
    assert(!frames_.empty() && !frames_.back().isArray);
    if (!simdjson::validate_utf8(name.data(), name.size())) {
        // The key never became part of the path: the error belongs to the object that would have held it.
        throw EncodingError("invalid UTF-8", codingPath(frames_.size() - 1),
                            "Unable to encode a key that is not valid UTF-8.");
    }
    Frame& frame = frames_.back();
    if (frame.count++ != 0) {
        put(',');
    }
    const std::size_t start = length_ + 1;
    appendString(name);
    frame.keyOffset = start;
    frame.keyLength = length_ - 1 - start;
    put(':');
    return *this;
}

Writer& Writer::string(std::string_view text) {
    beforeValue();
    appendString(text);
    return *this;
}

Writer& Writer::integer(std::int64_t value) {
    beforeValue();
    char* const out = room(24);
    length_ = static_cast<std::size_t>(std::to_chars(out, out + 24, value).ptr - out_.data());
    return *this;
}

Writer& Writer::number(double value) {
    beforeValue();
    if (!std::isfinite(value)) {
        const std::string name = nonConformingName(value, "Double");
        throwInvalid(name, "Unable to encode " + name + " directly in JSON.");
    }
    length_ = static_cast<std::size_t>(formatFloating(room(64), value) - out_.data());
    return *this;
}

Writer& Writer::number(float value) {
    beforeValue();
    if (!std::isfinite(value)) {
        const std::string name = nonConformingName(value, "Float");
        throwInvalid(name, "Unable to encode " + name + " directly in JSON.");
    }
    length_ = static_cast<std::size_t>(formatFloating(room(64), value) - out_.data());
    return *this;
}

Writer& Writer::boolean(bool value) {
    beforeValue();
    put(value ? "true" : "false");
    return *this;
}

Writer& Writer::null() {
    beforeValue();
    put("null");
    return *this;
}

Writer& Writer::stringArray(const std::vector<std::string>& texts) {
    // The lines of a document make up most of a payload: make room for them at once rather than growing the
    // buffer several times over while they are written (an eighth more for escapes).
    std::size_t needed = 2;
    for (const std::string& text : texts) {
        needed += text.size() + 3;
    }
    room(needed + needed / 8);
    beginArray();
    for (const std::string& text : texts) {
        string(text);
    }
    return endArray();
}

Writer& Writer::beginCase(std::string_view caseName) {
    beginObject();
    key(caseName);
    return beginObject();
}

Writer& Writer::endCase() {
    endObject();
    return endObject();
}

void Writer::beforeValue() {
    if (frames_.empty()) {
        return;
    }
    Frame& frame = frames_.back();
    if (frame.isArray) {
        if (frame.count++ != 0) {
            put(',');
        }
    } else {
        assert(frame.count != 0 && length_ != 0 && out_[length_ - 1] == ':');
    }
}

void Writer::appendString(std::string_view text) {
    // The text is scanned and copied eight bytes at a time; a word is stored whole before it is known how much of
    // it belongs to the run, so the room asked for always covers one word more than the text needs.
    constexpr std::size_t slack = sizeof(std::uint64_t);
    const char* position = text.data();
    const char* const end = position + text.size();
    char* out = room(text.size() + 2 + slack);
    *out++ = '"';
    // Source text is mostly ASCII: the full UTF-8 check runs only for text in which a byte from 0x80 up was seen.
    std::uint64_t seen = 0;
    for (;;) {
        std::uint64_t marks = 0;
        std::uint64_t word;
        while (end - position >= 8) {
            std::memcpy(&word, position, sizeof word);
            std::memcpy(out, &word, sizeof word);
            seen |= word;
            marks = escapeMarks(word);
            if (marks != 0) {
                break;
            }
            position += 8;
            out += 8;
        }
        if (marks == 0) {
            // The last few bytes, padded with blanks, which need no escape.
            const auto rest = static_cast<std::size_t>(end - position);
            word = ones * ' ';
            if (rest != 0) {
                std::memcpy(&word, position, rest);
            }
            std::memcpy(out, &word, sizeof word);
            seen |= word;
            marks = escapeMarks(word);
            if (marks == 0) {
                out += rest;
                break;
            }
        }
        const auto before = static_cast<std::size_t>(std::countr_zero(marks) / 8);
        position += before;
        out += before;
        // An escape takes up to six bytes where the text had one: keep room for it and the rest of the text.
        length_ = static_cast<std::size_t>(out - out_.data());
        out = writeEscape(room(static_cast<std::size_t>(end - position) + 6 + slack),
                          static_cast<unsigned char>(*position));
        ++position;
    }
    *out++ = '"';
    length_ = static_cast<std::size_t>(out - out_.data());
    if ((seen & highBits) != 0 && !simdjson::validate_utf8(text.data(), text.size())) {
        throwInvalid("invalid UTF-8", "Unable to encode a string that is not valid UTF-8.");
    }
}

void Writer::throwInvalid(std::string value, std::string debugDescription) const {
    throw EncodingError(std::move(value), codingPath(frames_.size()), std::move(debugDescription));
}

CodingPath Writer::codingPath(std::size_t depth) const {
    CodingPath path;
    path.reserve(depth);
    for (std::size_t level = 0; level < depth; ++level) {
        const Frame& frame = frames_[level];
        if (frame.count == 0) {
            break;
        }
        if (frame.isArray) {
            path.push_back(CodingKey::index(static_cast<std::int64_t>(frame.count - 1)));
        } else {
            path.push_back(CodingKey::key(out_.substr(frame.keyOffset, frame.keyLength)));
        }
    }
    return path;
}

} // namespace platform::json
