#pragma once
// One byte per character of a UTF-8 text, for scans that look for a few ASCII characters (brackets, quotes, comment
// marks) and at which of them stand next to each other.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text {

// The code of one character (an extended grapheme cluster): its normal form (NFC) when that is a single ASCII byte,
// else 0. Canonically equivalent characters get the same code, so "{" followed by a combining mark is not a brace, as
// it is not one to the editor either, while the Greek question mark is a ";".
char characterCode(std::string_view character) noexcept;

// Whether the ASCII byte at `at`, other than CR and LF, is a character of its own: it has an ASCII byte or an end of
// the text on both sides (only CR LF joins two ASCII bytes, and only characters that are not ASCII, combining and
// prepended marks, join one).
// A scan over a text's own bytes that checks this at each byte it acts on, and gives up when it fails, reads exactly
// what CharacterCodes would give it, without first looking at the whole text.
inline bool standsAlone(std::string_view bytes, std::size_t at) noexcept {
    const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    return (at == 0 || ascii(bytes[at - 1])) && (at + 1 >= bytes.size() || ascii(bytes[at + 1]));
}

// The codes of a text's characters for a scan that looks only for the `sought` characters (each an ASCII byte other
// than CR, LF and 0) and for which of them stand next to each other.
//
// Segmenting a text costs about a hundred times a byte loop, and the scans that want codes run over every line of a
// document on every keystroke, nearly all of it ASCII source code. So the codes are the text's own bytes whenever the
// scan cannot tell them apart: when every sought byte in the text has an ASCII byte or an end of the text on both
// sides, each is a character of its own (only CR LF joins two ASCII bytes, and only characters that are not ASCII,
// combining and prepended marks, join one), and no byte that is not ASCII is ever sought. The bytes then hold the same
// sought characters in the same order, next to each other exactly where the characters are, while any other character
// may take several bytes: such codes are never cut or counted by a character count. Otherwise the text is segmented
// and each character gets its characterCode().
//
// Lives on the stack of one call and may point into the text it was made from; neither copyable nor movable, since
// the view may point into its own storage. Runs on the caller's thread.
class CharacterCodes {
public:
    CharacterCodes(std::string_view text, std::string_view sought);
    CharacterCodes(const CharacterCodes&) = delete;
    CharacterCodes& operator=(const CharacterCodes&) = delete;

    std::string_view codes() const noexcept { return codes_; }
    // True when the codes are the text's own bytes rather than one code per character.
    bool readsBytes() const noexcept { return readsBytes_; }

private:
    std::string storage_;
    std::string_view codes_;
    bool readsBytes_ = true;
};

} // namespace platform::text
