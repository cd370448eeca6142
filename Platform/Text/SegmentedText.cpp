/*
 * Cuts a text into characters once and answers offset conversions, ASCII searches and slices from
 * the result. The constructor records where each character starts and a one-byte code per
 * character. Text that is ASCII without CR skips those tables: each byte is then a character and
 * the text is its own code string. A slice whose ends fall on character boundaries reuses its
 * parent's shared tables, with first_ as the table index of its first character and base_ as the
 * original offset of its first byte. Searches use the codes only for needles searchableInCodes
 * accepts; every other needle goes to the free functions on the bytes.
 */
#include "Platform/Text/SegmentedText.hpp"

#include "Platform/Text/CharacterCodes.hpp"
#include "Platform/Text/Characters.hpp"
#include "Platform/Text/ClusterScan.hpp"
#include "Platform/Text/Comparison.hpp"

#include <algorithm>
#include <cstring>

namespace platform::text {

namespace {

// CR is left out because CR followed by LF forms one extended grapheme cluster of two bytes.
bool everyByteIsACharacter(std::string_view text) noexcept {
    return isASCII(text) && std::memchr(text.data(), '\r', text.size()) == nullptr;
}

} // namespace

SegmentedText::SegmentedText(std::string_view text) : text_(text) {
    // Fast path: tables_ stays null, first_ and base_ stay 0, and the text serves as its own code
    // string.
    if (everyByteIsACharacter(text)) {
        count_ = text.size();
        codes_ = text;
        return;
    }
    auto tables = std::make_shared<Tables>();
    // The reserve is only a guess at the count; push_back grows past it.
    tables->starts.reserve(text.size() / 2 + 2);
    tables->codes.reserve(text.size() / 2 + 2);
    std::size_t start = 0;
    // start carries the previous character's end, so each [start, end) pair passed to
    // characterCode is exactly one character.
    detail::forEachCharacterEnd(text, [&](std::size_t end) {
        tables->starts.push_back(start);
        tables->codes.push_back(characterCode(text.substr(start, end - start)));
        start = end;
        return true;
    });
    // starts ends up with one entry more than codes, the last being the text's size.
    tables->starts.push_back(text.size());
    count_ = tables->codes.size();
    // codes_ views the string inside the heap-allocated Tables, so moving the shared_ptr
    // afterwards leaves the view valid.
    codes_ = tables->codes;
    tables_ = std::move(tables);
}

// tables_ is declared before codes_, so it is already set when codes_ reads tables_->codes;
// reordering those fields would break this.
SegmentedText::SegmentedText(std::string_view text, std::shared_ptr<const Tables> tables, std::size_t first,
                             std::size_t count, std::size_t base) noexcept
    : text_(text), tables_(std::move(tables)), first_(first), count_(count), base_(base),
      codes_(std::string_view(tables_->codes).substr(first, count)) {}

std::size_t SegmentedText::byteOffsetOfCharacter(std::size_t characterIndex) const noexcept {
    if (characterIndex >= count_) {
        return text_.size();
    }
    if (!tables_) {
        return characterIndex;
    }
    // Table entries are offsets into the original text, so base_ converts them to this slice's
    // offsets (a slice with first_ 3 and base_ 10 maps character 0 to starts[3] - 10).
    return tables_->starts[first_ + characterIndex] - base_;
}

std::size_t SegmentedText::characterOffsetOfByte(std::size_t byteOffset) const noexcept {
    if (byteOffset >= text_.size()) {
        return count_;
    }
    if (!tables_) {
        return byteOffset;
    }
    // With e plus a combining acute (3 bytes) then x, starts holds 0, 3, 4: byte 1 gives
    // upper_bound index 1, minus 1 is character 0; byte 3 gives index 2, so character 1.
    const auto begin = tables_->starts.begin() + static_cast<std::ptrdiff_t>(first_);
    const auto end = begin + static_cast<std::ptrdiff_t>(count_);
    // The last character starting at or before the offset.
    return static_cast<std::size_t>(std::upper_bound(begin, end, base_ + byteOffset) - begin) - 1;
}

// Each end must map back to exactly its own byte. Ends at or past the text's size count as its
// end. In the text above, bytes {1, 4} fail because character 0 starts at 0, not 1.
std::optional<TextRange> SegmentedText::characterRangeOfBytes(TextRange bytes) const noexcept {
    const std::size_t first = characterOffsetOfByte(bytes.begin);
    const std::size_t last = characterOffsetOfByte(bytes.end);
    if (byteOffsetOfCharacter(first) != std::min(bytes.begin, text_.size()) ||
        byteOffsetOfCharacter(last) != std::min(bytes.end, text_.size())) {
        return std::nullopt;
    }
    return TextRange{first, last};
}

// A NUL is refused because 0 is also the code of every non-ASCII character, so it would match
// those characters.
bool SegmentedText::searchableInCodes(std::string_view needle) noexcept {
    // Each byte of such a needle is a character of its own whose normal form is itself; 0 is the code of every
    // other character.
    return everyByteIsACharacter(needle) && std::memchr(needle.data(), '\0', needle.size()) == nullptr;
}

bool SegmentedText::hasPrefix(std::string_view prefix) const {
    if (!searchableInCodes(prefix)) {
        return platform::text::hasPrefix(text_, prefix);
    }
    return codes_.starts_with(prefix);
}

bool SegmentedText::hasSuffix(std::string_view suffix) const {
    if (!searchableInCodes(suffix)) {
        return platform::text::hasSuffix(text_, suffix);
    }
    return codes_.ends_with(suffix);
}

bool SegmentedText::contains(std::string_view needle) const {
    if (!searchableInCodes(needle)) {
        return platform::text::contains(text_, needle);
    }
    return codes_.find(needle) != std::string_view::npos;
}

std::optional<TextRange> SegmentedText::find(std::string_view needle) const {
    if (!searchableInCodes(needle)) {
        return platform::text::find(text_, needle);
    }
    const std::size_t at = codes_.find(needle);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return TextRange{byteOffsetOfCharacter(at), byteOffsetOfCharacter(at + needle.size())};
}

std::optional<TextRange> SegmentedText::findLast(std::string_view needle) const {
    if (!searchableInCodes(needle)) {
        return platform::text::findLast(text_, needle);
    }
    const std::size_t at = codes_.rfind(needle);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return TextRange{byteOffsetOfCharacter(at), byteOffsetOfCharacter(at + needle.size())};
}

SegmentedText SegmentedText::slice(std::size_t byteBegin, std::size_t byteEnd) const {
    const std::size_t begin = std::min(byteBegin, text_.size());
    const std::size_t end = std::clamp(byteEnd, begin, text_.size());
    const std::string_view part = text_.substr(begin, end - begin);
    // Without tables, byte and character offsets agree, so the copy only needs its text, count and
    // codes narrowed.
    if (!tables_) {
        SegmentedText sliced(*this);
        sliced.text_ = part;
        sliced.count_ = part.size();
        sliced.codes_ = part;
        return sliced;
    }
    // The shared tables stay in original coordinates, so first_ advances by the character index
    // and base_ by the byte offset.
    if (const auto characters = characterRangeOfBytes({begin, end})) {
        return SegmentedText(part, tables_, first_ + characters->begin, characters->length(), base_ + begin);
    }
    // The cut splits a character, so its pieces may segment differently and get tables of their
    // own.
    return SegmentedText(part);
}

SegmentedText SegmentedText::slice(std::string_view part) const {
    // Pointer difference, valid only when part lies inside text_.
    const auto begin = static_cast<std::size_t>(part.data() - text_.data());
    return slice(begin, begin + part.size());
}

std::string_view SegmentedText::character(std::size_t characterIndex) const noexcept {
    const std::size_t begin = byteOffsetOfCharacter(characterIndex);
    // Past the end both offsets are text_.size(), so the view is empty.
    return text_.substr(begin, byteOffsetOfCharacter(characterIndex + 1) - begin);
}

SegmentedText SegmentedText::trimmingCharacters(CharacterSet set) const {
    // Trimming works on scalars, so the result may take the fresh-segmentation branch of slice.
    return slice(platform::text::trimmingCharacters(text_, set));
}

SegmentedText SegmentedText::prefixCharacters(std::size_t count) const {
    // A count past the end maps to text_.size(), giving the whole text here and an empty one in
    // dropFirstCharacters.
    return slice(0, byteOffsetOfCharacter(count));
}

SegmentedText SegmentedText::dropFirstCharacters(std::size_t count) const {
    return slice(byteOffsetOfCharacter(count), text_.size());
}

} // namespace platform::text
