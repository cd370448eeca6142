#pragma once
// A text cut into characters once, for code that cuts and searches the same long text many times: every cut and
// every search for ASCII text then costs a lookup or a byte search instead of another segmentation (and, for the
// searches, another normalisation) of the whole text. Each answer is the one the free functions of Characters.hpp and
// Comparison.hpp give for the same text.
//
// A slice whose two ends are character boundaries shares the segmentation of the text it was cut from: the
// characters of such a slice are the text's characters between its ends, since no segmentation rule looks back
// across a boundary or forward past the next character. A slice cut inside a character is segmented afresh.
//
// Holds a view of the text (which must outlive it and its slices) and shares its tables with its slices. Immutable
// once made, so every member may run on any thread at once; copies are cheap.
#include "Platform/Text/CharacterSet.hpp"
#include "Platform/Text/TextRange.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// One text's characters, cut once. Owned by whoever cuts the text, usually on the stack of one call; its slices share
// its tables. Immutable, so its members run on any thread at once.
class SegmentedText {
public:
    explicit SegmentedText(std::string_view text);

    std::string_view text() const noexcept { return text_; }
    std::size_t characterCount() const noexcept { return count_; }

    // The byte offset at which the character with that index begins; text().size() at or past the end.
    std::size_t byteOffsetOfCharacter(std::size_t characterIndex) const noexcept;
    // The number of whole characters before the byte offset; an offset inside a character counts from that
    // character's start.
    std::size_t characterOffsetOfByte(std::size_t byteOffset) const noexcept;
    // The character indices of a byte range when both of its ends are character boundaries.
    std::optional<TextRange> characterRangeOfBytes(TextRange bytes) const noexcept;

    // The character with that index; empty at or past the end.
    std::string_view character(std::size_t characterIndex) const noexcept;

    // One byte per character, its characterCode(): its normal form (NFC) when that is a single ASCII byte, else 0.
    // Canonically equivalent characters get the same code, so ASCII text is found among the codes exactly where the
    // comparisons find it among the characters; for scans that look for ASCII punctuation, the codes are the
    // characters.
    std::string_view codes() const noexcept { return codes_; }

    // As hasPrefix, hasSuffix, contains, find and findLast of Comparison.hpp on text(). Byte ranges are into text().
    bool hasPrefix(std::string_view prefix) const;
    bool hasSuffix(std::string_view suffix) const;
    bool contains(std::string_view needle) const;
    std::optional<TextRange> find(std::string_view needle) const;
    std::optional<TextRange> findLast(std::string_view needle) const;

    // The bytes [begin, end) of text() (each clamped, end at least begin) as a text of their own.
    SegmentedText slice(std::size_t byteBegin, std::size_t byteEnd) const;
    SegmentedText slice(std::string_view part) const; // part must lie within text()
    // As trimmingCharacters of CharacterSet.hpp: trims scalars, so a cut may fall inside a character.
    SegmentedText trimmingCharacters(CharacterSet set) const;
    SegmentedText prefixCharacters(std::size_t count) const;
    SegmentedText dropFirstCharacters(std::size_t count) const;

private:
    // Where each character of the original text starts, with its end after the last, and the codes of all of them.
    struct Tables {
        std::vector<std::size_t> starts;
        std::string codes;
    };

    SegmentedText(std::string_view text, std::shared_ptr<const Tables> tables, std::size_t first, std::size_t count,
                  std::size_t base) noexcept;

    // Whether ASCII needles can be looked for among the codes; the others go to the comparisons on the text.
    static bool searchableInCodes(std::string_view needle) noexcept;

    std::string_view text_;
    // Absent when every byte is a character of its own (ASCII without CR): the codes are then the text itself.
    std::shared_ptr<const Tables> tables_;
    std::size_t first_ = 0; // index in the tables of this text's first character
    std::size_t count_ = 0;
    std::size_t base_ = 0; // offset in the original text of this text's first byte
    std::string_view codes_;
};

} // namespace platform::text
